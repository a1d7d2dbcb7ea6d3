// The context commands run in-process against a configuration file in a temporary directory.
#include "cli/context/context.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "support/command_run.h"
#include "support/result.h"
#include "vyr/base/errors.h"
#include "vyr/cli/cli.h"

namespace vyr::cli {
namespace {

namespace fs = std::filesystem;

using Outcome = testing::RunResult;

// Each test gets a runner with its own temporary home. The configuration lives in conf/ below it,
// which no test creates until a command saves or writeFile writes.
class ContextCmdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // ASSERT in SetUp stops the test before any run could use a path built from an empty home.
    ASSERT_FALSE(run_.home().empty());
    dir_ = run_.home();
    path_ = dir_ + "/conf/config.toml";
  }

  // Runs with the configuration file of the test and exactly the variables of env_.
  Outcome vyr(std::vector<std::string> args, std::string stdinText = "") {
    std::vector<std::string> full = {"--config", path_};
    full.insert(full.end(), args.begin(), args.end());
    // The runner's environment is replaced as a whole on every run, so only what env_ holds at
    // that moment is visible and nothing carries over from a test's earlier runs.
    run_.env = env_;
    return run_.Run(full, std::move(stdinText));
  }

  // Returns "" when the file does not exist, so failing cases can compare against an empty file.
  std::string file() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  void writeFile(const std::string& text) const {
    // Creates conf/ first, because a hand-written file is often the test's first step.
    fs::create_directories(fs::path(path_).parent_path());
    std::ofstream(path_, std::ios::binary) << text;
  }

  testing::CommandRunner run_;
  std::string dir_, path_;
  std::map<std::string, std::string> env_;
};

// Checks all three parts separately so that a failure names the part that differs.
void expectRun(const Outcome& got, const std::string& out, const std::string& err, int code) {
  EXPECT_EQ(got.out, out);
  EXPECT_EQ(got.err, err);
  EXPECT_EQ(got.code, code);
}

const char kWarn[] = "warning: Tavrin Cloud API tokens normally start with \"vyr_\"\n";

TEST_F(ContextCmdTest, CreateWritesTheFileAndActivates) {
  // The tab and spaces around the name are trimmed, so the stored name is prod.
  expectRun(vyr({"context", "create", "  prod \t"}, "vyr_prodtoken123\n"),
            "Context prod created and activated\n", "", 0);
  // The carriage return before the line feed is stripped from the token, and the trailing slashes
  // are stripped from the endpoint.
  expectRun(vyr({"context", "create", "--endpoint", "https://dev.example/v1///", "dev"},
                "vyr_devtoken\r\n"),
            "Context dev created and activated\n", "", 0);
  // Each create activates its context, so the later dev is the active one.
  EXPECT_EQ(file(),
            "active_context = \"dev\"\n"
            "\n"
            "[[contexts]]\n"
            "  name = \"prod\"\n"
            "  token = \"vyr_prodtoken123\"\n"
            "\n"
            "[[contexts]]\n"
            "  name = \"dev\"\n"
            "  token = \"vyr_devtoken\"\n"
            "  endpoint = \"https://dev.example/v1\"\n");
}

TEST_F(ContextCmdTest, CreateTokenSources) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string stdinText;
    std::map<std::string, std::string> env;
    std::string token;  // stored token; empty when the command fails
    std::string out, err;
    int code;
  } cases[] = {
      {"last line without line feed",
       {"a"},
       "vyr_tok",
       {},
       "vyr_tok",
       "Context a created and activated\n",
       "",
       0},
      {"only the first line is read",
       {"a"},
       "vyr_one\nvyr_two\n",
       {},
       "vyr_one",
       "Context a created and activated\n",
       "",
       0},
      {"surrounding blanks trimmed",
       {"a"},
       "  vyr_tok \t\n",
       {},
       "vyr_tok",
       "Context a created and activated\n",
       "",
       0},
      {"from the environment",
       {"--token-from-env", "a"},
       "vyr_ignored\n",
       {{"VYR_TOKEN", " vyr_env "}},
       "vyr_env",
       "Context a created and activated\n",
       "",
       0},
      {"odd prefix warns and goes on",
       {"a"},
       "abc\n",
       {},
       "abc",
       "Context a created and activated\n",
       kWarn,
       0},
      {"odd prefix warns under quiet", {"-q", "a"}, "xyz_token\n", {}, "xyz_token", "", kWarn, 0},
      {"quote and backslash",
       {"a"},
       "vyr_a\"b\\c\n",
       {},
       "vyr_a\"b\\c",
       "Context a created and activated\n",
       "",
       0},
      {"nothing on stdin", {"a"}, "", {}, "", "", "error: no token on stdin\n", 2},
      {"blank line", {"a"}, " \n", {}, "", "", "error: token must not be empty\n", 2},
      {"empty VYR_TOKEN",
       {"--token-from-env", "a"},
       "vyr_x\n",
       {},
       "",
       "",
       "error: --token-from-env given but VYR_TOKEN is empty\n",
       2},
      {"control character inside",
       {"a"},
       "vyr_a\x1b[0mb\n",
       {},
       "",
       "",
       "error: token must not contain control characters\n",
       2},
      {"line break inside the environment's token",
       {"--token-from-env", "a"},
       "",
       {{"VYR_TOKEN", "vyr_a\nInjected: 1"}},
       "",
       "",
       "error: token must not contain control characters\n",
       2},
      {"not UTF-8", {"a"}, "vyr_\xff\xfe\n", {}, "", "", "error: token must be valid UTF-8\n", 2},
      {"empty name, checked after the token",
       {"  "},
       "vyr_tok\n",
       {},
       "",
       "",
       "error: context name must not be empty\n",
       2},
      {"empty name and no token", {" "}, "", {}, "", "", "error: no token on stdin\n", 2},
  };
  // Removing conf/ gives each case a fresh start, so a failing case can be checked to have written
  // no file.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ + "/conf");
    env_ = c.env;
    std::vector<std::string> args = {"context", "create"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    expectRun(vyr(args, c.stdinText), c.out, c.err, c.code);
    // An empty token field marks a failing case, and a failing create must not create the file.
    if (c.token.empty()) {
      EXPECT_FALSE(fs::exists(path_));
      continue;
    }
    // The stored token is checked through config::Load instead of the file text, so the escaping
    // of quote and backslash does not matter here.
    auto cfg = config::Load(path_);
    ASSERT_OK(cfg);
    ASSERT_EQ(cfg->Contexts.size(), 1u);
    EXPECT_EQ(cfg->Contexts[0].Token, c.token);
    EXPECT_EQ(cfg->ActiveContext, "a");
  }
}

// The name is checked before any token is read, so both the stdin form and the --token-from-env
// form fail on the name alone.
TEST_F(ContextCmdTest, CreateOfATakenNameFailsBeforeReadingAToken) {
  ASSERT_EQ(vyr({"context", "create", "prod"}, "vyr_first\n").code, 0);
  const std::string before = file();
  env_ = {{"VYR_TOKEN", "vyr_env"}};
  // " prod " is trimmed before the comparison, so it also counts as taken.
  for (auto args : std::vector<std::vector<std::string>>{
           {"context", "create", " prod "}, {"context", "create", "--token-from-env", "prod"}}) {
    // Nothing on stdin: reading a token would fail differently.
    expectRun(vyr(args), "", "error: context \"prod\" already exists\n", 2);
  }
  // The refused creates leave the file unchanged.
  EXPECT_EQ(file(), before);
  // A name differing only in case is another context.
  expectRun(vyr({"context", "create", "Prod"}, "vyr_second\n"),
            "Context Prod created and activated\n", "", 0);
}

TEST_F(ContextCmdTest, UseDeleteAndActive) {
  ASSERT_EQ(vyr({"context", "create", "prod"}, "vyr_prod\n").code, 0);
  ASSERT_EQ(vyr({"context", "create", "dev"}, "vyr_dev\n").code, 0);

  // dev was created last, and each create activates its context.
  expectRun(vyr({"context", "active"}), "dev\n", "", 0);
  expectRun(vyr({"context", "use", "prod"}), "Switched to context prod\n", "", 0);
  // -q silences the switch message even when prod is already active.
  expectRun(vyr({"-q", "context", "use", "prod"}), "", "", 0);
  expectRun(vyr({"context", "use", "nope"}), "", "error: context \"nope\" not found\n", 2);
  expectRun(vyr({"context", "active"}), "prod\n", "", 0);
  // --context is printed as given, even for a name the file does not hold.
  expectRun(vyr({"context", "active", "--context", "ghost"}), "ghost\n", "", 0);
  env_ = {{"VYR_CONTEXT", "from-env"}};
  expectRun(vyr({"context", "active"}), "from-env\n", "", 0);
  // The flag wins over VYR_CONTEXT, and -q does not silence active's output.
  expectRun(vyr({"-q", "context", "active", "--context", "flag"}), "flag\n", "", 0);
  env_.clear();

  expectRun(vyr({"context", "delete", "dev"}), "Context dev deleted\n", "", 0);
  expectRun(vyr({"context", "delete", "dev"}), "", "error: context \"dev\" not found\n", 2);
  // The warning about deleting the active context goes to stderr even under -q.
  expectRun(vyr({"-q", "context", "delete", "prod"}), "",
            "warning: the active context was deleted; run 'vyr context use <name>'\n", 0);
  EXPECT_EQ(file(), "active_context = \"\"\ncontexts = []\n");
  expectRun(vyr({"context", "active"}), "", "", 0);
  auto cfg = config::Load(path_);
  ASSERT_OK(cfg);
  EXPECT_TRUE(cfg->Contexts.empty());
}

// Deleting the last context only resets active_context when that context was the active one. Here
// the active name "gone" matches nothing and is kept as it is.
TEST_F(ContextCmdTest, DeletingAnInactiveLastContextKeepsTheActiveName) {
  writeFile("active_context = \"gone\"\n\n[[contexts]]\n  name = \"a\"\n  token = \"t\"\n");
  expectRun(vyr({"context", "delete", "a"}), "Context a deleted\n", "", 0);
  EXPECT_EQ(file(), "active_context = \"gone\"\ncontexts = []\n");
  expectRun(vyr({"context", "active"}), "gone\n", "", 0);
}

// Every command, active with a --context flag included, reads the file first and fails on it with
// code 2, never echoing the token or rewriting the file.
TEST_F(ContextCmdTest, BrokenFileIsAUsageErrorAndStaysUntouched) {
  const std::string broken =
      "active_context = \"a\"\n[[contexts]]\nname = \"a\"\ntoken = \"vyr_secret\n";
  writeFile(broken);
  for (auto args : std::vector<std::vector<std::string>>{{"context", "create", "b"},
                                                         {"context", "use", "a"},
                                                         {"context", "delete", "a"},
                                                         {"context", "active", "--context", "x"}}) {
    SCOPED_TRACE(args[1]);
    Outcome r = vyr(args, "vyr_token\n");
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("error: invalid config file " + path_ + ": line 4, column ", 0), 0u)
        << r.err;
    EXPECT_EQ(r.err.find("secret"), std::string::npos) << r.err;
    EXPECT_EQ(file(), broken);
  }
  // Completion offers nothing and does not fail.
  expectRun(vyr({"__complete", "context", "use", ""}), ":4\n",
            "Completion ended with directive: nofilecomp\n", 0);
}

TEST_F(ContextCmdTest, SaveFailureIsARunError) {
  // Directories cannot be made below /proc, so the save fails. A failure while saving exits with
  // 1, unlike the usage errors' 2.
  path_ = "/proc/vyr-no-such-dir/config.toml";
  Outcome r = vyr({"context", "create", "a"}, "vyr_tok\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err.rfind("error: mkdir /proc/vyr-no-such-dir: ", 0), 0u) << r.err;
}

TEST_F(ContextCmdTest, ArgumentCounts) {
  // Each wrong argument count prints the expected count, the count received and the command's
  // usage line.
  expectRun(vyr({"context", "use"}), "",
            "error: vyr context use expects 1 argument(s), got 0\nUsage: vyr context use <name> "
            "[flags]\n",
            2);
  expectRun(vyr({"context", "active", "x"}), "",
            "error: vyr context active expects 0 argument(s), got 1\nUsage: vyr context active "
            "[flags]\n",
            2);
  expectRun(vyr({"context", "create", "a", "b"}), "",
            "error: vyr context create expects 1 argument(s), got 2\nUsage: vyr context create "
            "[--endpoint <url>] <name> [flags]\n",
            2);
  // An unknown subcommand points to the group's help instead of printing a usage line.
  expectRun(vyr({"context", "bogus"}), "",
            "error: unknown command \"bogus\" for \"vyr context\"\nRun 'vyr context --help' for "
            "usage.\n",
            2);
}

TEST_F(ContextCmdTest, CompletionOffersContextNames) {
  // A file without active_context is accepted, and the names come out in file order.
  writeFile(
      "[[contexts]]\nname = \"prod\"\ntoken = \"t\"\n[[contexts]]\nname = \"dev\"\ntoken = "
      "\"t\"\n");
  const std::string note = "Completion ended with directive: nofilecomp\n";
  for (std::string verb : {"use", "delete"}) {
    SCOPED_TRACE(verb);
    // The shell filters by the typed text; every name is offered.
    expectRun(vyr({"__complete", "context", verb, "p"}), "prod\ndev\n:4\n", note, 0);
    expectRun(vyr({"__complete", "context", verb, "prod", ""}), ":4\n", note, 0);
  }
}

// Tokens of 10 bytes or fewer are fully hidden as ****. Longer ones keep their first 10 bytes plus
// an ellipsis.
TEST(MaskTokenTest, CutsAtTenBytes) {
  struct Case {
    std::string token, masked;
  } cases[] = {
      {"", "****"},
      {"vyr_123456", "****"},                                   // exactly 10 bytes
      {"vyr_1234567", "vyr_123456\u2026"},                      // 11 bytes
      {"vyr_ääää_long", "vyr_\xc3\xa4\xc3\xa4\xc3\xa4\u2026"},  // bytes, not characters
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    EXPECT_EQ(maskToken(c.token), c.masked);
  }
}

// One row per context, in file order. Active compares names with case, so B is not active while b
// is, and an empty endpoint becomes the default one.
TEST(ContextRowsTest, ActiveFlagAndDefaultEndpoint) {
  config::Config cfg;
  cfg.ActiveContext = "b";
  cfg.Contexts = {{"a", "vyr_aaaaaaaaaaaa", ""}, {"b", "short", "https://b/v1"}, {"B", "x", ""}};
  auto rows = contextRows(cfg);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].Name, "a");
  EXPECT_FALSE(rows[0].Active);
  EXPECT_EQ(rows[0].Endpoint, base::kDefaultEndpoint);
  // 16 bytes, so the first 10 are kept and an ellipsis is added.
  EXPECT_EQ(rows[0].Token, "vyr_aaaaaa\u2026");
  EXPECT_TRUE(rows[1].Active);
  EXPECT_EQ(rows[1].Endpoint, "https://b/v1");
  // "short" is 5 bytes, so it is fully hidden.
  EXPECT_EQ(rows[1].Token, "****");
  EXPECT_FALSE(rows[2].Active);
}

}  // namespace
}  // namespace vyr::cli
