#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <new>

#include "support/command_run.h"
#include "support/memory_room.h"
#include "support/result.h"
#include "vyr/api/error.h"
#include "vyr/base/errors.h"
#include "vyr/base/io.h"
#include "vyr/cli/cli.h"
#include "vyr/cli/helpers.h"

namespace vyr::cli {
namespace {

using base::Error;

TEST(ExecuteTest, CancelledRunsReportInterrupted) {
  testing::CommandRunner vyr;
  vyr.env.clear();
  vyr.ctx.Cancel();
  testing::RunResult failing =
      vyr.Run({"bogus"});  // a usage error, yet the line is the interruption
  EXPECT_EQ(failing.err, "error: interrupted\n");
  EXPECT_EQ(failing.code, 1);
  testing::RunResult fine = vyr.Run({"version"});  // success stays success
  EXPECT_EQ(fine.code, 0);
  EXPECT_EQ(fine.err, "");
}

TEST(ExecuteTest, AMissingLibcurlNamesThePackageToInstall) {
  testing::CommandRunner vyr;
  vyr.env["VYR_TOKEN"] = "vyr_test-token";
  vyr.env["VYR_ENDPOINT"] = "http://127.0.0.1:9/v1";  // never reached
  vyr.curlLibrary = "libcurl-absent.so.4";
  const std::string prefix =
      "error: cannot reach the API at http://127.0.0.1:9: cannot load libcurl-absent.so.4: "
      "libcurl-absent.so.4: cannot open shared object file: No such file or directory";
  const std::string hint = " (install the libcurl4 package)\n";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"server", "list"},
           {"server", "delete", "web"},
           {"ssh-key", "create", "--name", "k", "--public-key", "ssh-ed25519 AAAA k"},
       }) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    testing::RunResult r = vyr.Run(args);
    EXPECT_EQ(r, (testing::RunResult{"", prefix + hint, 1}));
  }
  // Commands that send no request run without it.
  EXPECT_EQ(vyr.Run({"version"}).code, 0);
  EXPECT_EQ(vyr.Run({"context", "list"}).code, 0);
}

TEST(ExitCodeTest, SettledOnTheChain) {
  Error usage = base::usageError("bad");
  Error plain = base::NewError("plain");
  struct Case {
    Error err;
    int code;
  } cases[] = {
      {Error(), 0},
      {usage, 2},
      {base::MakeError<base::runError>(usage), 2},
      {base::MakeError<base::runError>(base::Wrap(usage, "wrapped")), 2},
      {base::MakeError<base::runError>(plain), 1},
      {base::MakeError<base::runError>(api::parseAPIError(404, "")), 1},
      {plain, 2},
      // A run that has printed its report ends with the code it chose.
      {base::MakeError<base::runError>(base::MakeError<base::ExitStatus>(2)), 2},
      {base::MakeError<base::runError>(base::MakeError<base::ExitStatus>(1)), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err.Message());
    EXPECT_EQ(ExitCode(c.err), c.code);
  }
}

TEST(HelpersTest, ValidatorMessagesAndQuietPrintf) {
  cmd::Command parent("vyr");
  auto& c = parent.AddCommand(std::make_unique<cmd::Command>("attach <volume> <server>"));
  EXPECT_EQ(minArgs(2)(c, {"a"}).Message(),
            "vyr attach expects at least 2 argument(s), got 1\nUsage: vyr attach <volume> <server> "
            "[flags]");
  EXPECT_EQ(rangeArgs(1, 2)(c, {"a", "b", "c"}).Message(),
            "vyr attach expects 1 to 2 argument(s), got 3\nUsage: vyr attach <volume> <server> "
            "[flags]");
  EXPECT_EQ(rangeArgs(1, 2)(c, {}).Message(),
            "vyr attach expects 1 to 2 argument(s), got 0\nUsage: vyr attach <volume> <server> "
            "[flags]");
  EXPECT_TRUE(exactArgs(2)(c, {"a"}).Is<base::UsageError>());
  EXPECT_FALSE(rangeArgs(1, 2)(c, {"a", "b"}));

  base::StringWriter out;
  CLI cli;
  cli.Out = &out;
  cli.printf("Volume {} created\n", 7);
  cli.quiet = true;
  cli.printf("Volume {} deleted\n", 7);
  EXPECT_EQ(out.str(), "Volume 7 created\n");
}

TEST(HelpersTest, WaitFlagsShareOneField) {
  CLI cli;
  cmd::Command a("a"), b("b");
  cli.addWaitFlag(a);
  cli.addWaitFlag(b);
  ASSERT_OK(b.Scope().Parse({"--no-wait"}));
  EXPECT_TRUE(cli.noWait);
  EXPECT_FALSE(a.Changed("no-wait"));
  EXPECT_EQ(a.Flags().Lookup("no-wait")->usage, "do not wait for the action to finish");
}

// What a parent's help and completion show of each sub-command.
struct Listed {
  std::string use, shortDesc, groupID;
  std::vector<std::string> aliases;
  bool hidden;
  bool operator==(const Listed&) const = default;
};

std::vector<Listed> listed(cmd::Command& parent) {
  std::vector<Listed> l;
  for (const auto& g : parent.Commands())
    l.push_back({g->use, g->shortDesc, g->groupID, g->aliases, g->hidden});
  return l;
}

// The root lists its groups from their declarations; what the builders make must agree with
// that, and a run builds only the group it reaches.
TEST(RootTest, GroupsAreBuiltOnlyWhenReachedAndAsDeclared) {
  base::StringReader in("");
  base::StringWriter out, err;

  auto [root, cli] = NewRootCommand(in, out, err);
  std::vector<Listed> declared = listed(*root);
  ASSERT_GE(declared.size(), 20u);
  for (const auto& g : root->Commands()) EXPECT_FALSE(g->Built()) << g->use;
  std::string rootHelp = root->HelpText();
  root->BuildAll();
  EXPECT_EQ(listed(*root), declared);
  EXPECT_EQ(root->HelpText(), rootHelp);
  for (const auto& g : root->Commands()) {
    EXPECT_TRUE(g->run) << g->use;
    for (const auto& sub : g->Commands()) EXPECT_TRUE(sub->Built()) << sub->CommandPath();
  }

  auto [other, otherCLI] = NewRootCommand(in, out, err);
  base::Context ctx;
  EXPECT_FALSE(other->Execute(ctx, {"version"}));
  EXPECT_EQ(out.str().substr(0, 4), "vyr ");
  for (const auto& g : other->Commands()) {
    // The help command joins the tree with the run, already whole.
    bool reached = g->Name() == "version" || g->Name() == "help";
    EXPECT_EQ(g->Built(), reached) << g->use;
  }
}

// A group's commands are declared the same way: its help lists them unbuilt, a run builds the
// one it selects, and building them all changes nothing that the listing showed.
TEST(RootTest, AGroupBuildsOnlyTheCommandARunSelects) {
  base::StringReader in("");
  base::StringWriter out, err;
  auto [root, cli] = NewRootCommand(in, out, err);
  std::map<std::string, std::vector<Listed>> declared;
  std::map<std::string, std::string> helps;
  for (const auto& g : root->Commands()) {
    helps[g->Name()] = g->HelpText();
    declared[g->Name()] = listed(*g);
  }
  cmd::Command* server = root->Find({"server"}).first;
  ASSERT_EQ(server->Name(), "server");
  ASSERT_GE(server->Commands().size(), 25u);
  for (const auto& sub : server->Commands()) EXPECT_FALSE(sub->Built()) << sub->CommandPath();

  auto [selected, rest] = root->Find({"server", "describe", "--output", "json", "web-1"});
  EXPECT_EQ(selected->CommandPath(), "vyr server describe");
  EXPECT_EQ(rest, (cmd::Args{"--output", "json", "web-1"}));
  EXPECT_EQ(root->Find({"server", "ls"}).first->CommandPath(), "vyr server list");
  for (const auto& sub : server->Commands()) {
    bool reached = sub->Name() == "describe" || sub->Name() == "list";
    EXPECT_EQ(sub->Built(), reached) << sub->CommandPath();
  }

  root->BuildAll();
  for (const auto& g : root->Commands()) {
    EXPECT_EQ(listed(*g), declared[g->Name()]) << g->use;
    EXPECT_EQ(g->HelpText(), helps[g->Name()]) << g->use;
  }
}

TEST(ExecuteTest, ARunOutOfMemoryEndsWithALineThatTakesNone) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves the address space";
#endif
  // In a child, the run's first allocation past the command tree finds no memory at all: the
  // run still ends with its line on the run's error stream, and its exit code.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    int code = 99;
    try {
      base::StringReader in("");
      base::FdWriter out(open("/dev/null", O_WRONLY));
      base::FdWriter err(fds[1]);
      base::Context ctx;
      code = ExecuteWith(ctx, in, out, err, {"server", "list"}, [](CLI& c) {
        c.Now = []() -> TimePoint {
          testing::LeaveRoom(0);
          throw std::bad_alloc();
        };
      });
    } catch (...) {
      code = 98;  // the failure went past the run
    }
    _exit(code);
  }
  close(fds[1]);
  std::string got;
  char buf[256];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
    got.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(got, "error: out of memory\n");
}

}  // namespace
}  // namespace vyr::cli
