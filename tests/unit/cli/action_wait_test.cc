// action wait run in-process against the test process's fake API.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/command_run.h"
#include "support/fake_api.h"

namespace vyr::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The note that every completion run writes to stderr. Stdout's last line ":4" carries the same
// directive.
const char kWaitNote[] = "Completion ended with directive: nofilecomp\n";

// One fake API is shared by the whole process, so SetUp resets it before each test.
class ActionWaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(fake_, nullptr);
    fake_->Reset();
  }

  // Stores an action with its command and status that moves through steps at its next reads.
  static json action(int id, const std::string& command, const std::string& status,
                     json steps = json::array()) {
    // Every action starts at progress 0 on server 5, which gives the "(server: 5)" of each
    // progress line. Each read applies the next entry of _steps.
    return {{"id", id},
            {"command", command},
            {"status", status},
            {"progress", 0},
            {"started", "2024-05-01T11:59:00Z"},
            {"resources", {{{"id", 5}, {"type", "server"}}}},
            {"_steps", std::move(steps)}};
  }
  // Clearing the log after seeding makes paths() hold only the requests of the runs that follow.
  void seed(json actions) {
    fake_->Seed({{"actions", std::move(actions)}});
    fake_->ClearLog();
  }

  // The paths requested since the last seed.
  std::vector<std::string> paths() {
    // A query is appended after "?" only when one was sent.
    std::vector<std::string> out;
    for (const auto& r : fake_->Requests()) {
      std::string query = r["query"];
      out.push_back(r["path"].get<std::string>() + (query.empty() ? "" : "?" + query));
    }
    return out;
  }

  // fake_ is declared before vyr, so it is set before the runner that is built from it: members
  // are initialised in declaration order.
  FakeAPI* fake_ = SharedFakeAPI();
  CommandRunner vyr{fake_};
};

// A one-element array. kWaitDone[0] is the single step that finishes an action at 100%.
const json kWaitDone = {{{"progress", 100}, {"status", "success"}}};

TEST_F(ActionWaitTest, FollowsEachInOrderAndReportsEveryFailure) {
  json broke = {{{"status", "error"}, {"error", {{"code", "boom"}, {"message", "it broke"}}}}};
  // Action 1 has two steps, so its first read already shows 40% and its second shows done. Action
  // 2 fails at its first read, and action 3 is finished before any read.
  seed({action(1, "start_server", "running", {{{"progress", 40}}, kWaitDone[0]}),
        action(2, "stop_server", "running", broke), action(3, "reboot_server", "success")});
  // The failure in the middle and the missing one are told where they happen; the actions
  // after them are still followed and the run fails.
  EXPECT_EQ(vyr.Run({"action", "wait", "--poll-interval", "10ms", "1", "2", "404", "3"}),
            (RunResult{"",
                       "Waiting for start_server (server: 5) ... 40%\n"
                       "Waiting for start_server (server: 5) ... done\n"
                       "Waiting for stop_server (server: 5) ... failed\n"
                       "error: it broke (boom)\n"
                       "error: action not found (not_found)\n"
                       "Waiting for reboot_server (server: 5) ... done\n",
                       1}));
  // Action 1 is read twice, once per step, and 2, 404 and 3 once each. A failure ends the
  // following of that one action only.
  EXPECT_EQ(paths(), (std::vector<std::string>{"/v1/actions/1", "/v1/actions/1", "/v1/actions/2",
                                               "/v1/actions/404", "/v1/actions/3"}));

  // The last one failing is the run's own error line, as a command's wait gives it.
  seed({action(1, "start_server", "success"), action(2, "stop_server", "error")});
  // Action 2 here carries no error object, and its line reads action failed with the code
  // action_failed.
  EXPECT_EQ(vyr.Run({"action", "wait", "1", "2"}),
            (RunResult{"",
                       "Waiting for start_server (server: 5) ... done\n"
                       "Waiting for stop_server (server: 5) ... failed\n"
                       "error: action failed (action_failed)\n",
                       1}));
  EXPECT_EQ(vyr.Run({"action", "wait", "1", "404"}),
            (RunResult{"",
                       "Waiting for start_server (server: 5) ... done\n"
                       "error: action not found (not_found)\n",
                       1}));
  // "+01" is action 1 again. A repeated ID is followed a second time, not dropped.
  EXPECT_EQ(vyr.Run({"action", "wait", "1", "+01"}),
            (RunResult{"",
                       "Waiting for start_server (server: 5) ... done\n"
                       "Waiting for start_server (server: 5) ... done\n",
                       0}));
  // Quiet: nothing but the failures.
  EXPECT_EQ(vyr.Run({"-q", "action", "wait", "2", "1"}),
            (RunResult{"", "error: action failed (action_failed)\n", 1}));
  // -q is accepted after the IDs as well, and with nothing failing the run writes nothing at all.
  EXPECT_EQ(vyr.Run({"action", "wait", "1", "-q"}), (RunResult{"", "", 0}));
}

TEST_F(ActionWaitTest, RefusedBeforeAnyRequest) {
  // Action 1 exists, so in the first case only "web" is at fault. The single request at the end
  // shows that all IDs are checked before any is read.
  seed({action(1, "start_server", "success")});
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"1", "web"}, "error: invalid action ID \"web\"\n"},
      {{"0"}, "error: invalid action ID \"0\"\n"},
      {{"1", "--", "-3"}, "error: invalid action ID \"-3\"\n"},
      {{"9223372036854775808"}, "error: invalid action ID \"9223372036854775808\"\n"},
      {{""}, "error: invalid action ID \"\"\n"},
      {{},
       "error: vyr action wait expects at least 1 argument(s), got 0\n"
       "Usage: vyr action wait <action>... [flags]\n"},
      {{"--poll-interval", "0s", "1"}, "error: --poll-interval must be positive, got 0s\n"},
      {{"--no-wait", "1"},
       "error: unknown flag: --no-wait\nRun 'vyr action wait --help' for usage.\n"},
  };
  for (const auto& c : cases) {
    // Each case's arguments go after "action wait".
    std::vector<std::string> args = {"action", "wait"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_EQ(vyr.Run(args), (RunResult{"", c.err, 2}));
  }
  // The poll interval is checked by the wait, after the action was read: that one request.
  EXPECT_EQ(paths(), std::vector<std::string>{"/v1/actions/1"});
}

TEST_F(ActionWaitTest, AnInterruptEndsTheWaitAtOnce) {
  // An action with no steps stays running at every read.
  seed({action(1, "start_server", "running")});  // never ends
  auto start = std::chrono::steady_clock::now();
  // The interrupt comes from another thread after 300ms, by cancelling the runner's context while
  // the wait sleeps between polls.
  std::thread interrupt([this] {
    std::this_thread::sleep_for(300ms);
    vyr.ctx.Cancel();
  });
  // A poll interval far longer than the test: the interrupt does not wait for the next poll.
  RunResult r = vyr.Run({"action", "wait", "--poll-interval", "1m", "1", "1"});
  auto took = std::chrono::steady_clock::now() - start;
  // The thread is joined before the checks; destroying a std::thread that is still joinable ends
  // the program.
  interrupt.join();
  EXPECT_EQ(
      r, (RunResult{"", "Waiting for start_server (server: 5) ... 0%\nerror: interrupted\n", 1}));
  // The 500ms margin is far below the 1m interval, so the wait has to wake on the cancel itself.
  EXPECT_LT(took, 300ms + 500ms);
  // Only the first "1" was read: the interrupt ends the whole run, not just the current action.
  EXPECT_EQ(paths(), std::vector<std::string>{"/v1/actions/1"});

  // The interrupted wait names no action ID; the help's road to it does: the running actions,
  // each with the command and resources its progress line showed.
  vyr.ctx = base::Context();
  RunResult listed =
      vyr.Run({"action", "list", "--status", "running", "-o", "columns=id,command,resources"});
  EXPECT_EQ(listed, (RunResult{"ID   COMMAND        RESOURCES\n"
                               "1    start_server   server: 5\n",
                               "", 0}));
}

TEST_F(ActionWaitTest, CompletionOffersRunningActions) {
  // Two running actions and one finished. Only the running ones are offered, each with its command
  // after a tab.
  seed({action(7, "start_server", "running"), action(8, "attach_volume", "running"),
        action(9, "stop_server", "success")});
  EXPECT_EQ(vyr.Run({"__complete", "action", "wait", ""}),
            (RunResult{"7\tstart_server\n8\tattach_volume\n:4\n", kWaitNote, 0}));
  // Completion asks the API with the status filter in one request. It does not page through every
  // action.
  EXPECT_EQ(paths(), (std::vector<std::string>{"/v1/actions?page=1&per_page=50&status=running"}));
  // Those already given are not offered again.
  EXPECT_EQ(vyr.Run({"__complete", "action", "wait", "07", ""}),
            (RunResult{"8\tattach_volume\n:4\n", kWaitNote, 0}));
  // __completeNoDesc gives the same IDs without the tab and command.
  EXPECT_EQ(vyr.Run({"__completeNoDesc", "action", "wait", "8", ""}),
            (RunResult{"7\n:4\n", kWaitNote, 0}));
}

TEST_F(ActionWaitTest, Help) {
  RunResult group = vyr.Run({"action", "--help"});
  EXPECT_NE(group.out.find("Available Commands:\n"
                           "  describe    Describe an action\n"
                           "  list        List actions\n"
                           "  wait        Wait for one or more actions to finish\n\n"),
            std::string::npos)
      << group.out;
  RunResult help = vyr.Run({"action", "wait", "-h"});
  // Everything before "Global Flags:" has to match exactly, so the wording and the Flags block are
  // both pinned here.
  EXPECT_EQ(help.out.substr(0, help.out.find("Global Flags:")),
            "Wait for one or more actions to finish, one after another in the order given,\n"
            "with the progress that the command that started each one shows. Use it after\n"
            "--no-wait, which prints the action's ID. After an interrupted wait, find the\n"
            "ID with 'vyr action list --status running' (by its command and resources).\n"
            "\n"
            "Usage:\n"
            "  vyr action wait <action>... [flags]\n"
            "\n"
            "Examples:\n"
            "  vyr server poweron web-1 --no-wait\n"
            "  vyr action wait 1234\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for wait\n"
            "\n");
}

}  // namespace
}  // namespace vyr::testing
