// Waiting on actions and the API connection, in-process against the fake API.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_api.h"
#include "support/result.h"
#include "vyr/api/responses.h"
#include "vyr/base/errors.h"
#include "vyr/cli/cli.h"

namespace vyr::cli {
namespace {

using base::Error;
using namespace std::chrono_literals;

class WaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_ = testing::SharedFakeAPI();
    ASSERT_NE(fake_, nullptr);
    fake_->Reset();
    dir_ = ::testing::TempDir();
    env_ = {{"VYR_TOKEN", "secret"}, {"VYR_ENDPOINT", fake_->endpoint}};
    cli_.In = &in_;
    cli_.Out = &out_;
    cli_.Err = &err_;
    cli_.Getenv = [this](std::string_view n) {
      auto it = env_.find(std::string(n));
      return it == env_.end() ? std::string() : it->second;
    };
    // A clock that advances one second per reading.
    cli_.Now = [this] { return TimePoint{} + std::chrono::seconds(ticks_++); };
    cli_.configPath = dir_ + "/absent.toml";
    cli_.pollInterval = 10ms;
  }

  // Seeds action 7 of the given state that moves through steps at its next reads.
  api::Action seed(nlohmann::json action, nlohmann::json steps = nlohmann::json::array()) {
    action["id"] = 7;
    action["command"] = "create_server";
    action["_steps"] = steps;
    fake_->Seed({{"actions", {action}}});
    api::Action a;
    nlohmann::json j = action;
    j.erase("_steps");
    EXPECT_FALSE(a.Decode(j));
    fake_->ClearLog();
    return a;
  }

  std::size_t polls() { return fake_->Requests().size(); }

  // Makes stderr a pseudo-terminal (of the given size, if any); its master end is returned.
  int stderrOnATerminal(const winsize* size = nullptr) {
    int master = -1;
    EXPECT_EQ(openpty(&master, &slave_, nullptr, nullptr, size), 0);
    tty_ = std::make_unique<base::FdWriter>(slave_);
    cli_.Err = tty_.get();
    return master;
  }

  // Closes the terminal and returns everything that was written to it.
  std::string terminalText(int master) {
    ::close(slave_);
    std::string got;
    char buf[4096];
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;)
      got.append(buf, static_cast<std::size_t>(n));
    ::close(master);
    return got;
  }

  testing::FakeAPI* fake_ = nullptr;
  std::string dir_;
  std::map<std::string, std::string> env_;
  base::StringReader in_{""};
  base::StringWriter out_, err_;
  CLI cli_;
  int64_t ticks_ = 0;
  base::Context ctx_;
  int slave_ = -1;
  std::unique_ptr<base::FdWriter> tty_;
};

const nlohmann::json kServer42 = {{{"id", 42}, {"type", "server"}}};

TEST_F(WaitTest, PlainProgressPrintsTwoLines) {
  api::Action a = seed({{"status", "running"}, {"progress", 0}, {"resources", kServer42}},
                       {{{"progress", 40}}, {{"progress", 100}, {"status", "success"}}});
  ASSERT_FALSE(cli_.wait(ctx_, &a));
  EXPECT_EQ(err_.str(),
            "Waiting for create_server (server: 42) ... 0%\n"
            "Waiting for create_server (server: 42) ... done\n");
  EXPECT_EQ(polls(), 2u);
  EXPECT_EQ(fake_->Requests()[0]["path"], "/v1/actions/7");
}

TEST_F(WaitTest, FinishedActionsEndWithoutAPoll) {
  api::Action done = seed({{"status", "success"}, {"progress", 100}});
  ASSERT_FALSE(cli_.wait(ctx_, &done));
  EXPECT_EQ(err_.str(), "Waiting for create_server ... done\n");

  err_.clear();
  api::Action failed = seed({{"status", "error"}, {"error", {{"code", "c1"}, {"message", "m1"}}}});
  Error e = cli_.wait(ctx_, &failed);
  ASSERT_TRUE(e.Is<base::ActionError>());
  EXPECT_EQ(e.Message(), "m1 (c1)");
  EXPECT_EQ(e.As<base::ActionError>()->ActionID, 7);
  EXPECT_EQ(err_.str(), "Waiting for create_server ... failed\n");

  api::Action bare = seed({{"status", "error"}});
  EXPECT_EQ(cli_.wait(ctx_, &bare).Message(), "action failed (action_failed)");
  api::Action empty = seed({{"status", "error"}, {"error", {{"code", ""}, {"message", ""}}}});
  EXPECT_EQ(cli_.wait(ctx_, &empty).Message(), " ()");
  EXPECT_EQ(polls(), 0u);
}

TEST_F(WaitTest, ActionFailingWhilePolled) {
  api::Action a =
      seed({{"status", "running"}, {"progress", 10}},
           {{{"status", "error"}, {"error", {{"code", "boom"}, {"message", "it broke"}}}}});
  EXPECT_EQ(cli_.wait(ctx_, &a).Message(), "it broke (boom)");
  EXPECT_EQ(err_.str(),
            "Waiting for create_server ... 10%\nWaiting for create_server ... failed\n");
}

TEST_F(WaitTest, NoWaitQuietAndNoAction) {
  api::Action a = seed({{"status", "running"}, {"resources", kServer42}});
  cli_.noWait = true;
  ASSERT_FALSE(cli_.wait(ctx_, &a));
  EXPECT_EQ(err_.str(), "Action 7 (create_server) started (server: 42)\n");
  api::Action b = seed({{"status", "running"}});
  err_.clear();
  ASSERT_FALSE(cli_.wait(ctx_, &b));
  EXPECT_EQ(err_.str(), "Action 7 (create_server) started\n");
  cli_.quiet = true;
  err_.clear();
  ASSERT_FALSE(cli_.wait(ctx_, &b));
  ASSERT_FALSE(cli_.wait(ctx_, nullptr));
  EXPECT_EQ(err_.str(), "");
  EXPECT_EQ(polls(), 0u);
}

TEST_F(WaitTest, QuietStillPollsToTheEnd) {
  cli_.quiet = true;
  api::Action a = seed({{"status", "running"}}, {{{"status", "weird"}}, {{"status", "success"}}});
  ASSERT_FALSE(cli_.wait(ctx_, &a));
  EXPECT_EQ(err_.str(), "");
  EXPECT_EQ(polls(), 2u);
}

TEST_F(WaitTest, PollFailuresEndTheWait) {
  api::Action a = seed({{"status", "running"}});
  fake_->Script({{{"path", "/v1/actions/7"},
                  {"status", 404},
                  {"code", "not_found"},
                  {"message", "action not found"}}});
  EXPECT_EQ(cli_.wait(ctx_, &a).Message(), "action not found (not_found)");
  fake_->Script({{{"path", "/v1/actions/7"}, {"status", 204}, {"raw", ""}}});
  EXPECT_EQ(cli_.wait(ctx_, &a).Message(),
            "unexpected API response for GET /actions/{id} (HTTP 204)");
}

TEST_F(WaitTest, NonPositivePollIntervalIsAUsageError) {
  api::Action a = seed({{"status", "running"}});
  cli_.pollInterval = 0s;
  Error e = cli_.wait(ctx_, &a);
  EXPECT_TRUE(e.Is<base::UsageError>());
  EXPECT_EQ(e.Message(), "--poll-interval must be positive, got 0s");
}

TEST_F(WaitTest, InterruptEndsTheWaitPromptly) {
  api::Action a = seed({{"status", "running"}});
  cli_.pollInterval = 1h;
  std::thread t([this] {
    std::this_thread::sleep_for(50ms);
    ctx_.Cancel();
  });
  auto start = std::chrono::steady_clock::now();
  Error e = cli_.wait(ctx_, &a);
  t.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  EXPECT_TRUE(e.Is<base::CancelledError>());
}

TEST_F(WaitTest, LiveProgressOnATerminal) {
  int master = stderrOnATerminal();
  ASSERT_GE(master, 0);
  ASSERT_TRUE(cli_.stderrIsTerminal());
  api::Action a = seed({{"status", "running"}, {"progress", 5}},
                       {{{"progress", 50}}, {{"progress", 100}, {"status", "success"}}});
  ASSERT_FALSE(cli_.wait(ctx_, &a));
  // The clock moves one second per reading: start 0, then 1, 2, 3.
  EXPECT_EQ(terminalText(master),
            "\rWaiting for create_server ...   5% 1s\x1b[K"
            "\rWaiting for create_server ...  50% 2s\x1b[K"
            "\rWaiting for create_server ... done 3s\x1b[K\r\n");
}

TEST_F(WaitTest, LiveLineFitsTheTerminalWidth) {
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 40;
  int master = stderrOnATerminal(&size);
  ASSERT_GE(master, 0);
  // The clock is read once per report (after the start's reading): the window is resized
  // before the second, third and fourth report, as a user dragging its edge would.
  const std::map<int64_t, unsigned short> resized = {{2, 20}, {3, 120}, {4, 10}};
  cli_.Now = [&] {
    if (auto it = resized.find(ticks_); it != resized.end()) {
      size.ws_col = it->second;
      EXPECT_EQ(::ioctl(master, TIOCSWINSZ, &size), 0);
    }
    return TimePoint{} + std::chrono::seconds(ticks_++);
  };
  api::Action a = seed(
      {{"status", "running"}, {"progress", 5}, {"resources", {{{"id", 42}, {"type", "server"}}}}},
      {{{"progress", 50}}, {{"progress", 75}}, {{"progress", 100}, {"status", "success"}}});
  ASSERT_FALSE(cli_.wait(ctx_, &a));
  // Each line fits in one column less than the width: the command cut with "…" so that the
  // progress and time stay, the whole line cut where even they do not fit, the whole text
  // again once there is room.
  EXPECT_EQ(terminalText(master),
            "\rWaiting for create_server\u2026 ...   5% 1s\x1b[K"
            "\rWaitin\u2026 ...  50% 2s\x1b[K"
            "\rWaiting for create_server (server: 42) ...  75% 3s\x1b[K"
            "\rWaiting f\x1b[K\r\n");
}

// The polls of a wait on a 200 ms ticker whose replies the fake delays: when each request
// arrived, in ms from the start of the wait. Ticks fall at 200, 400, 600, ...; a tick that
// falls during a poll is kept for one poll at once after it, the others are dropped, and the
// polls after that are back on the grid.
TEST_F(WaitTest, PollsFollowTheTickerPastSlowReplies) {
  struct Case {
    std::string name;
    nlohmann::json rules;      // scripted for GET /v1/actions/7
    base::Duration retryWait;  // the sender's wait before a rate-limited retry
    std::vector<int> at;       // arrival of each request
    std::vector<int> status;   // and the status it got
  };
  auto slow = [](double seconds, int skip) {
    return nlohmann::json{{"method", "GET"},
                          {"path", "/v1/actions/7"},
                          {"delay", seconds},
                          {"pass", true},
                          {"skip", skip}};
  };
  const std::vector<Case> cases = {
      {"a first poll longer than a period", {slow(0.3, 0)}, {}, {200, 500, 600}, {200, 200, 200}},
      {"several periods missed in one poll",
       {slow(0.9, 0)},
       {},
       {200, 1100, 1200},
       {200, 200, 200}},
      {"a slow poll after quick ones",
       {slow(0.5, 1)},
       {},
       {200, 400, 900, 1000},
       {200, 200, 200, 200}},
      // The sender's retry is part of the poll that was rate limited.
      {"a rate-limited poll retried by the sender",
       {{{"method", "GET"}, {"path", "/v1/actions/7"}, {"status", 429}}},
       450ms,
       {200, 650, 650, 800},
       {429, 200, 200, 200}},
  };
  cli_.pollInterval = 200ms;
  // Set before the run's client is made, which keeps it.
  base::Duration retryWait{};
  cli_.retryWait = [&retryWait](const base::Context& ctx, base::Duration) {
    return ctx.Sleep(retryWait);
  };
  // One wait of a case; the requests that came before their tick, or well after it, one
  // line each.
  auto run = [&](const Case& c) {
    std::vector<std::string> off;
    std::size_t replies = std::count(c.status.begin(), c.status.end(), 200);
    nlohmann::json steps = nlohmann::json::array();
    for (std::size_t i = 1; i < replies; ++i) steps.push_back({{"progress", 10 * i}});
    steps.push_back({{"progress", 100}, {"status", "success"}});
    api::Action a = seed({{"status", "running"}, {"progress", 0}}, steps);
    fake_->Script(c.rules);
    retryWait = c.retryWait;
    auto begun = std::chrono::duration<double>(base::Clock::now().time_since_epoch()).count();
    EXPECT_FALSE(cli_.wait(ctx_, &a));
    nlohmann::json log = fake_->Requests();
    // The number of requests and their replies do not depend on the host's speed.
    EXPECT_EQ(log.size(), c.at.size()) << log.dump();
    for (std::size_t i = 0; i < log.size() && i < c.at.size(); ++i) {
      EXPECT_EQ(log[i]["status"], c.status[i]) << "request " << i + 1;
      int ms = static_cast<int>((log[i]["at"].get<double>() - begun) * 1000);
      if (ms < c.at[i] - 15 || ms > c.at[i] + 80) {
        off.push_back(fmt::format("request {} at {} ms, due at {} ms", i + 1, ms, c.at[i]));
      }
    }
    return off;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A busy host can hold one run back past its tolerance; a fault shows in every run.
    std::vector<std::string> off = run(c);
    if (!off.empty()) off = run(c);
    EXPECT_EQ(off, std::vector<std::string>{});
  }
}

TEST_F(WaitTest, APIConnectionSettings) {
  env_.erase("VYR_TOKEN");
  Error e = cli_.API().error();
  EXPECT_TRUE(e.Is<base::UsageError>());
  EXPECT_EQ(e.Message(),
            "no API token: create a context with 'vyr context create <name>' or set VYR_TOKEN");
  cli_.contextName = "nope";
  EXPECT_TRUE(cli_.API().error().Is<base::UsageError>());
  cli_.contextName.clear();
  env_["VYR_TOKEN"] = "tok";
  auto first = cli_.API();
  ASSERT_OK(first);
  EXPECT_EQ(*first, *cli_.API());  // built once per run
  ASSERT_OK((*first)->ListSshKeysWithResponse(ctx_, nullptr));
  auto reqs = fake_->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(testing::LoggedHeader(reqs[0], "Authorization"), "Bearer tok");
}

}  // namespace
}  // namespace vyr::cli
