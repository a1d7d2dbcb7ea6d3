/*
 * Tests ReadPassword and IsTerminal on a pseudo-terminal, with the test writing to the master side
 * as the keyboard while the reader uses the slave. SetUp turns on echo, line mode and signals and
 * saves those settings, and ExpectRestored compares the slave's local and input flags with them
 * after a read. Echoed drains what the terminal sent back, so a test can see whether typed text
 * was shown.
 */
#include "vyr/base/term.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/result.h"

namespace vyr::base {
namespace {

using namespace std::chrono_literals;

class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    termios t{};
    ASSERT_EQ(::tcgetattr(slave_, &t), 0);
    t.c_lflag |= ECHO | ICANON | ISIG;
    ASSERT_EQ(::tcsetattr(slave_, TCSANOW, &t), 0);
    before_ = t;
  }
  void TearDown() override {
    if (master_ >= 0) ::close(master_);
    ::close(slave_);
  }
  void Type(std::string_view s) {
    ASSERT_EQ(::write(master_, s.data(), s.size()), static_cast<ssize_t>(s.size()));
  }
  // What the terminal has echoed back so far.
  std::string Echoed() {
    std::string out;
    char buf[256];
    for (;;) {
      pollfd p{master_, POLLIN, 0};
      // Returns once nothing arrives for 50 ms, so the result is what had been echoed by then.
      if (::poll(&p, 1, 50) <= 0) return out;
      ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) return out;
      out.append(buf, static_cast<std::size_t>(n));
    }
  }
  // Types s once the reader has switched echo off, as a person at the prompt would.
  std::thread TypeAtPrompt(std::string s) {
    return std::thread([this, s] {
      // Polls up to 5000 times with 2 ms sleeps, about 10 s, for echo to go off, and then types
      // anyway, so a reader that never turns echo off still gets its input.
      for (int i = 0; i < 5000; ++i) {
        termios t{};
        if (::tcgetattr(slave_, &t) == 0 && (t.c_lflag & ECHO) == 0) break;
        std::this_thread::sleep_for(2ms);
      }
      Type(s);
    });
  }
  void ExpectRestored() {
    termios now{};
    ASSERT_EQ(::tcgetattr(slave_, &now), 0);
    EXPECT_EQ(now.c_lflag, before_.c_lflag);
    EXPECT_EQ(now.c_iflag, before_.c_iflag);
  }

  int master_ = -1;
  int slave_ = -1;
  termios before_{};
};

TEST_F(PtyTest, ReadsOneLineWithoutEchoAndRestores) {
  EXPECT_TRUE(IsTerminal(slave_));
  std::thread typist = TypeAtPrompt("vyr_s3cret\r");  // Enter sends a carriage return
  Context ctx;
  Result<std::string> got = ReadPassword(ctx, slave_);
  typist.join();
  ASSERT_OK(got);
  EXPECT_EQ(*got, "vyr_s3cret");
  // The secret must be absent from what the terminal sent back, which shows that echo was off
  // while it was typed.
  EXPECT_EQ(Echoed().find("s3cret"), std::string::npos);
  ExpectRestored();
}

TEST_F(PtyTest, StopsAtTheFirstLine) {
  // Both lines are typed before the read starts, while echo is still on; only the text before the
  // first newline is returned.
  Type("first\nsecond\n");
  Context ctx;
  Result<std::string> got = ReadPassword(ctx, slave_);
  ASSERT_OK(got);
  EXPECT_EQ(*got, "first");
}

TEST_F(PtyTest, CancelEndsTheReadAndRestores) {
  Context ctx;
  std::thread canceller([&] {
    std::this_thread::sleep_for(50ms);
    ctx.Cancel();
  });
  // Nothing is typed, so the read blocks until the cancel 50 ms later.
  Result<std::string> got = ReadPassword(ctx, slave_);
  canceller.join();
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.error().Is<CancelledError>());
  ExpectRestored();
  // Echo is back on: typed text shows again.
  Type("visible\n");
  EXPECT_NE(Echoed().find("visible"), std::string::npos);
}

TEST_F(PtyTest, DeadlineEndsTheRead) {
  Context ctx = Context().WithTimeout(30ms);
  Result<std::string> got = ReadPassword(ctx, slave_);
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.error().Is<DeadlineError>());
  ExpectRestored();
}

TEST_F(PtyTest, EndOfInput) {
  Context ctx;
  Type("\x04");  // end of input at the start of a line
  Result<std::string> none = ReadPassword(ctx, slave_);
  ASSERT_FALSE(none.ok());
  ExpectRestored();
  Type("abc\x04\x04");  // end of input after some text: what was typed
  Result<std::string> some = ReadPassword(ctx, slave_);
  ASSERT_OK(some);
  EXPECT_EQ(*some, "abc");
}

TEST(TermTest, NotATerminal) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  EXPECT_FALSE(IsTerminal(p[0]));
  EXPECT_FALSE(IsTerminal(-1));
  Context ctx;
  // ReadPassword fails on a descriptor that is not a terminal, here the read end of a pipe.
  Result<std::string> got = ReadPassword(ctx, p[0]);
  EXPECT_FALSE(got.ok());
  ::close(p[0]);
  ::close(p[1]);
}

}  // namespace
}  // namespace vyr::base
