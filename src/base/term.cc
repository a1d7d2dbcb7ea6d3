/*
 * Terminal helpers: the window's column count, a terminal test, and a password read that can be
 * cancelled. ReadPassword turns echo off and reads one byte at a time. It polls the terminal
 * together with the context's descriptor, so cancellation or a deadline wakes it. TermRestorer
 * puts the saved settings back on every return after they were changed. pollTimeout turns the
 * context's deadline into poll's millisecond argument.
 */
#include "vyr/base/term.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>

#include "vyr/base/syserror.h"

namespace vyr::base {
namespace {

// Puts the terminal's saved settings back when it goes out of scope.
class TermRestorer {
 public:
  TermRestorer(int fd, const termios& saved) : fd_(fd), saved_(saved) {}
  ~TermRestorer() {
    // Only EINTR is retried; any other failure is dropped, since a destructor has no way to report
    // it.
    while (::tcsetattr(fd_, TCSANOW, &saved_) != 0 && errno == EINTR) {
    }
  }
  TermRestorer(const TermRestorer&) = delete;
  TermRestorer& operator=(const TermRestorer&) = delete;

 private:
  int fd_;
  termios saved_;
};

Error errnoError(int errnum) { return NewError(ErrnoText(errnum)); }

// Milliseconds poll may wait before ctx's deadline passes; -1 without a deadline.
int pollTimeout(const Context& ctx) {
  auto deadline = ctx.Deadline();
  if (!deadline) return -1;
  // Rounding up means a deadline 0.4 ms away gives 1 ms rather than 0, which would make poll
  // return at once with time still left; poll takes an int, hence the clamp.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  if (left < 0) return 0;
  if (left > INT_MAX) return INT_MAX;
  return static_cast<int>(left);
}

}  // namespace

int TerminalColumns(int fd) {
  winsize ws{};
  // A descriptor that is not a terminal, or a failing ioctl, gives 0, so 0 means the width is
  // unknown.
  if (::ioctl(fd, TIOCGWINSZ, &ws) != 0) return 0;
  return ws.ws_col;
}

bool IsTerminal(int fd) { return fd >= 0 && ::isatty(fd) == 1; }

Result<std::string> ReadPassword(const Context& ctx, int fd) {
  termios saved{};
  if (::tcgetattr(fd, &saved) != 0) return errnoError(errno);
  termios quiet = saved;
  // Only echo goes off; canonical mode and signals are forced on so the terminal's line editing
  // and Ctrl-C keep working, and ICRNL turns Enter's CR into the LF that ends the line.
  quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
  quiet.c_lflag |= ICANON | ISIG;
  quiet.c_iflag |= ICRNL;
  if (::tcsetattr(fd, TCSANOW, &quiet) != 0) return errnoError(errno);
  // Created only after the quiet settings took effect, so every later return, cancellation
  // included, restores the saved ones.
  TermRestorer restore(fd, saved);

  std::string line;
  for (;;) {
    if (ctx.Done()) return ctx.Err();
    pollfd fds[2] = {{fd, POLLIN, 0}, {ctx.Fd(), POLLIN, 0}};
    int n = ::poll(fds, 2, pollTimeout(ctx));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errnoError(errno);
    }
    if (n == 0 || (fds[1].revents & POLLIN) != 0) continue;  // the loop head reports it
    if (fds[0].revents == 0) continue;
    char c;
    ssize_t got = ::read(fd, &c, 1);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return errnoError(errno);
    }
    if (got == 0) {
      // End of input with nothing typed is an error; after text it ends the line, so piped "abc"
      // with no newline yields "abc".
      if (line.empty()) return NewError("unexpected end of input");
      return line;
    }
    switch (c) {
      case '\n':
        return line;
      case '\r':
        break;
      case '\b':
        if (!line.empty()) line.pop_back();
        break;
      default:
        line.push_back(c);
    }
  }
}

}  // namespace vyr::base
