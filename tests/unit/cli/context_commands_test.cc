// The context commands and the configuration file run in-process: where the file is found,
// what is written to it, the commands' texts and errors, and the list with masked tokens.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/command_run.h"

namespace vyr::testing {
namespace {

using Args = std::vector<std::string>;

const std::string kWarnPrefix = "warning: Tavrin Cloud API tokens normally start with \"vyr_\"\n";
const std::string kNoFileComp = "Completion ended with directive: nofilecomp\n";
const std::string kActiveDeleted =
    "warning: the active context was deleted; run 'vyr context use <name>'\n";

// Builds the expected result of a run that succeeded: exit code 0, the given stdout and, by
// default, nothing on stderr.
RunResult Done(std::string out, std::string err = "") {
  return {std::move(out), std::move(err), 0};
}
// Builds the expected result of a refused run: no stdout and, by default, exit code 2, the code
// every usage error and every invalid-file error in these tests ends with.
RunResult Refused(std::string err, int code = 2) { return {"", std::move(err), code}; }

// Every run names its file with --config: without it the path comes from the test process's
// own environment (HOME, XDG_CONFIG_HOME, VYR_CONFIG), not from the runner's, and a run would
// read and write the real user's file. Where the file is found is tested end to end. As a
// guard, the process's VYR_CONFIG names a file below the temporary home too.
class ContextCommandsTest : public ::testing::Test {
 protected:
  // The last argument 1 overwrites any VYR_CONFIG the process already has, so every test starts
  // with the guard path below the temporary home.
  void SetUp() override { ::setenv("VYR_CONFIG", (vyr.home() + "/stray.toml").c_str(), 1); }
  void TearDown() override {
    ::unsetenv("VYR_CONFIG");
    // The stray file exists only if some run found its path through the process's VYR_CONFIG,
    // which means a run went without --config.
    EXPECT_FALSE(std::filesystem::exists(vyr.home() + "/stray.toml")) << "a run without --config";
  }
  // The default location below the runner's home; run() passes it with --config explicitly, so
  // tests never rely on the lookup.
  std::string defaultPath() { return vyr.home() + "/.config/vyr/config.toml"; }
  RunResult run(Args args, std::string stdinText = "") {
    // Placed first so that the test's own arguments, global flags such as -q and --context
    // included, follow the global --config.
    args.insert(args.begin(), {"--config", defaultPath()});
    return vyr.Run(args, std::move(stdinText));
  }
  // An empty path means the default file. A missing file reads as "", because nothing is copied
  // from a stream that failed to open.
  std::string read(const std::string& path = "") {
    std::ifstream in(path.empty() ? defaultPath() : path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Creates the directory first so that a test can put a hand-written file in place before any
  // command has made one.
  void write(const std::string& text) {
    std::filesystem::create_directories(vyr.home() + "/.config/vyr");
    std::ofstream(defaultPath(), std::ios::binary) << text;
  }
  // Flags go before the name, and the token is piped in as the first line of stdin, which is where
  // create reads it unless --token-from-env is given.
  RunResult create(const std::string& name, const std::string& token, const Args& flags = {}) {
    Args args = {"context", "create"};
    args.insert(args.end(), flags.begin(), flags.end());
    args.push_back(name);
    return run(args, token + "\n");
  }

  CommandRunner vyr;
};

TEST_F(ContextCommandsTest, OneContext) {
  EXPECT_EQ(create("prod", "vyr_abc"), Done("Context prod created and activated\n"));
  EXPECT_EQ(read(),
            "active_context = \"prod\"\n"
            "\n"
            "[[contexts]]\n"
            "  name = \"prod\"\n"
            "  token = \"vyr_abc\"\n");
}

TEST_F(ContextCommandsTest, SeveralContextsEscapesAndDeletion) {
  EXPECT_EQ(create("prod", "vyr_a\"b\\c"), Done("Context prod created and activated\n"));
  EXPECT_EQ(create("dev", "vyr_dev", {"--endpoint", "http://127.0.0.1:8080/v1//"}),
            Done("Context dev created and activated\n"));
  // A non-ASCII name and token are stored as they are, with no escaping.
  EXPECT_EQ(create("grün", "vyr_ü"), Done("Context grün created and activated\n"));
  EXPECT_EQ(run({"context", "use", "prod"}), Done("Switched to context prod\n"));
  EXPECT_EQ(read(),
            "active_context = \"prod\"\n"
            "\n"
            "[[contexts]]\n"
            "  name = \"prod\"\n"
            "  token = \"vyr_a\\\"b\\\\c\"\n"
            "\n"
            "[[contexts]]\n"
            "  name = \"dev\"\n"
            "  token = \"vyr_dev\"\n"
            "  endpoint = \"http://127.0.0.1:8080/v1\"\n"
            "\n"
            "[[contexts]]\n"
            "  name = \"grün\"\n"
            "  token = \"vyr_ü\"\n");
  EXPECT_EQ(run({"context", "delete", "dev"}), Done("Context dev deleted\n"));
  EXPECT_EQ(run({"context", "delete", "grün"}), Done("Context grün deleted\n"));
  // Deleting the active context still succeeds with code 0 and puts a warning on stderr. Deleting
  // dev and grün before it, while they were inactive, gave none.
  EXPECT_EQ(run({"context", "delete", "prod"}), Done("Context prod deleted\n", kActiveDeleted));
  // With no contexts left, the file keeps an empty active_context and writes contexts as an empty
  // inline array instead of table blocks.
  EXPECT_EQ(read(), "active_context = \"\"\ncontexts = []\n");
}

// Keys are matched without regard to case (Active_Context, NAME), and single-quoted strings are
// accepted. The rewrite after use drops the comment and the unknown theme key and writes the
// canonical layout.
TEST_F(ContextCommandsTest, HandEditedFile) {
  write(
      "# my contexts\n"
      "theme = 'dark'\n"
      "Active_Context = 'b'\n"
      "[[contexts]]\n"
      "name = 'a'\n"
      "token = 'vyr_a'\n"
      "[[contexts]]\n"
      "NAME = 'b'\n"
      "token = 'vyr_b'\n"
      "endpoint = 'https://b.example/v1'\n");
  EXPECT_EQ(run({"context", "active"}), Done("b\n"));
  // -q silences the success message but the switch is still saved.
  EXPECT_EQ(run({"-q", "context", "use", "a"}), Done(""));
  EXPECT_EQ(read(),
            "active_context = \"a\"\n"
            "\n"
            "[[contexts]]\n"
            "  name = \"a\"\n"
            "  token = \"vyr_a\"\n"
            "\n"
            "[[contexts]]\n"
            "  name = \"b\"\n"
            "  token = \"vyr_b\"\n"
            "  endpoint = \"https://b.example/v1\"\n");
}

TEST_F(ContextCommandsTest, BrokenFileIsReportedAndKept) {
  struct Case {
    std::string text, detail;
  } cases[] = {
      {"active_context = \"a\"\n[[contexts]]\nname = \"a\"\ntoken = \"vyr_secret\n",
       "line 4, column "},
      {"active_context = 7\n", "line 1: active_context: expected a string, got an integer"},
  };
  for (const auto& c : cases) {
    write(c.text);
    for (const Args& args : {Args{"context", "create", "b"}, Args{"context", "use", "a"},
                             Args{"context", "delete", "a"}, Args{"context", "active"}}) {
      SCOPED_TRACE(c.text + ::testing::PrintToString(args));
      RunResult r = run(args, "vyr_token\n");
      const std::string prefix = "error: invalid config file " + defaultPath() + ": " + c.detail;
      // rfind(prefix, 0) == 0 checks that err starts with prefix. The column is left open in the
      // first case.
      EXPECT_EQ(r.err.rfind(prefix, 0), 0u) << r.err;
      // The message quotes the broken line's position but never the content, so the token text
      // inside it does not leak.
      EXPECT_EQ(r.err.find("secret"), std::string::npos) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.code, 2);
      EXPECT_EQ(read(), c.text);
    }
  }
}

TEST_F(ContextCommandsTest, UnreadableFile) {
  // A directory at the config path makes the read itself fail, which is reported as a read error
  // rather than as an invalid file.
  std::filesystem::create_directories(defaultPath());  // a directory where the file should be
  EXPECT_EQ(run({"context", "active"}),
            Refused("error: read " + defaultPath() + ": is a directory\n"));
}

TEST_F(ContextCommandsTest, Create) {
  // The spaces around the name and the token are trimmed, so the context is named prod.
  EXPECT_EQ(create("  prod  ", "  vyr_prod  "), Done("Context prod created and activated\n"));
  EXPECT_EQ(create("prod", "vyr_other"), Refused("error: context \"prod\" already exists\n"));
  vyr.env["VYR_TOKEN"] = "vyr_x";
  // The name is checked before VYR_TOKEN is used, so an existing name is reported even when the
  // environment holds a usable token.
  EXPECT_EQ(run({"context", "create", "--token-from-env", "prod"}),
            Refused("error: context \"prod\" already exists\n"));
  vyr.env.erase("VYR_TOKEN");
  // With VYR_TOKEN removed from the runner's environment, --token-from-env sees it as empty and
  // refuses.
  EXPECT_EQ(run({"context", "create", "--token-from-env", "dev"}),
            Refused("error: --token-from-env given but VYR_TOKEN is empty\n"));
  // An empty stdin has no first line, which is a different error from a line that is blank.
  EXPECT_EQ(run({"context", "create", "dev"}), Refused("error: no token on stdin\n"));
  EXPECT_EQ(run({"context", "create", "dev"}, "\n"), Refused("error: token must not be empty\n"));
  // The BEL byte (\x07) inside the token is refused as a control character.
  EXPECT_EQ(run({"context", "create", "dev"},
                "vyr_a\x07"
                "b\n"),
            Refused("error: token must not contain control characters\n"));
  // A token without the vyr_ prefix only warns. The warning goes to stderr even under -q, and the
  // context is still created and activated, as the next line shows.
  EXPECT_EQ(create("dev", "abc", {"-q"}), Done("", kWarnPrefix));
  EXPECT_EQ(run({"context", "active"}), Done("dev\n"));
}

TEST_F(ContextCommandsTest, ATokenTooLongForTheFileIsRefusedBeforeSaving) {
  ASSERT_EQ(create("prod", "vyr_prod").code, 0);
  const std::string before = read();
  // 5,000,004 bytes, more than 4 MiB (4,194,304 bytes), so the token alone exceeds the size vyr
  // reads.
  const std::string big = "vyr_" + std::string(5'000'000, 'x');
  // Piped in: refused while it is read, at the first line longer than the file can be.
  EXPECT_EQ(create("big", big), Refused("error: token too long (more than 4 MiB)\n"));
  // The same token without a trailing line feed is refused as well, so the limit does not depend
  // on the line ending.
  EXPECT_EQ(run({"context", "create", "big"}, big),
            Refused("error: token too long (more than 4 MiB)\n"));
  // From the environment: refused by the save, which names the token and the file's size
  // (active_context, the two contexts, and the token's own 5,000,004 bytes).
  vyr.env["VYR_TOKEN"] = big;
  // Traced with the layout shown above: 23 bytes for active_context = "big", 1 blank line, 13 for
  // [[contexts]], 16 for the prod name line and 21 for its token line, then 1 + 13 + 15 bytes for
  // the second block's blank line, header and name line. That gives 103, plus 11 + 5,000,004 + 2
  // for its token line, which makes 5,000,120.
  EXPECT_EQ(run({"context", "create", "--token-from-env", "big"}),
            Refused("error: token of context \"big\" too long: the configuration file would be "
                    "5000120 bytes, more than vyr reads (4 MiB)\n"));
  vyr.env.erase("VYR_TOKEN");
  // The refused save leaves the earlier file byte for byte.
  EXPECT_EQ(read(), before);
  // Every later run still reads the file.
  EXPECT_EQ(run({"context", "active"}), Done("prod\n"));
  EXPECT_EQ(run({"context", "use", "prod"}), Done("Switched to context prod\n"));
}

TEST_F(ContextCommandsTest, UseDeleteActive) {
  create("a", "vyr_a");
  create("b", "vyr_b");
  // Context names are matched with case, so "A" does not find a.
  EXPECT_EQ(run({"context", "use", "A"}), Refused("error: context \"A\" not found\n"));
  EXPECT_EQ(run({"context", "use", "a"}), Done("Switched to context a\n"));
  EXPECT_EQ(run({"context", "delete", "b"}), Done("Context b deleted\n"));
  // A second delete of the same name is refused, not ignored.
  EXPECT_EQ(run({"context", "delete", "b"}), Refused("error: context \"b\" not found\n"));
  // The name printed comes from the flag, then the environment, then the file.
  EXPECT_EQ(run({"context", "active"}), Done("a\n"));
  vyr.env["VYR_CONTEXT"] = "env";
  EXPECT_EQ(run({"context", "active"}), Done("env\n"));
  EXPECT_EQ(run({"--context", "flag", "context", "active"}), Done("flag\n"));
  vyr.env.erase("VYR_CONTEXT");
  EXPECT_EQ(run({"-q", "context", "delete", "a"}), Done("", kActiveDeleted));
  // With no active name left, active prints nothing at all, not even a line feed.
  EXPECT_EQ(run({"context", "active"}), Done(""));
}

// Every stored name is offered in file order while the name argument is being typed. Once a name
// is already given, nothing is offered, and a missing file offers nothing without an error.
TEST_F(ContextCommandsTest, CompletionOffersContextNames) {
  create("prod", "vyr_p");
  create("dev", "vyr_d");
  for (const char* verb : {"use", "delete"}) {
    SCOPED_TRACE(verb);
    // Calls vyr.Run directly with __complete first and names the file itself, since run() would
    // put --config ahead of __complete.
    EXPECT_EQ(vyr.Run({"__complete", "--config", defaultPath(), "context", verb, ""}),
              Done("prod\ndev\n:4\n", kNoFileComp));
    EXPECT_EQ(vyr.Run({"__complete", "--config", defaultPath(), "context", verb, "prod", ""}),
              Done(":4\n", kNoFileComp));
  }
  EXPECT_EQ(vyr.Run({"__complete", "--config", vyr.home() + "/none.toml", "context", "use", ""}),
            Done(":4\n", kNoFileComp));
}

// No file exists here, so the list works from an empty configuration. The table keeps its header,
// noheader prints nothing, and json and yaml print an empty array.
TEST_F(ContextCommandsTest, ListWithoutContexts) {
  struct Case {
    Args flags;
    std::string out;
  } cases[] = {{{}, "ACTIVE   NAME   ENDPOINT\n"},
               {{"-o", "noheader"}, ""},
               {{"-o", "json"}, "[]\n"},
               {{"-o", "yaml"}, "[]\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.flags));
    Args args = {"context", "list"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    EXPECT_EQ(run(args), Done(c.out));
  }
  EXPECT_FALSE(std::filesystem::exists(defaultPath()));  // listing writes nothing
}

TEST_F(ContextCommandsTest, ListRowsAndMaskedTokens) {
  create("prod", "vyr_1234567");  // 11 bytes: cut after 10
  create("dev", "vyr_123456", {"--endpoint", "http://127.0.0.1:8080/v1/"});  // 10 bytes
  // Switches back to prod, because the later create of dev made dev active.
  EXPECT_EQ(run({"-q", "context", "use", "prod"}), Done(""));
  // prod has no endpoint of its own, so its row shows the default endpoint.
  EXPECT_EQ(run({"context", "list"}), Done("ACTIVE   NAME   ENDPOINT\n"
                                           "*        prod   https://api.tavrin.cloud/v1\n"
                                           "         dev    http://127.0.0.1:8080/v1\n"));
  // Repeated -o options combine. columns= picks both the columns and their order, and the token
  // column shows masked values only.
  EXPECT_EQ(run({"context", "ls", "-o", "noheader", "-o", "columns=name,token"}),
            Done("prod   vyr_123456…\n"
                 "dev    ****\n"));
  // JSON keeps the fields in the order name, active, endpoint, token, while the YAML below lists
  // them alphabetically and quotes **** because a plain * would start a YAML alias.
  EXPECT_EQ(run({"context", "list", "-o", "json"}),
            Done("[\n"
                 "  {\n"
                 "    \"name\": \"prod\",\n"
                 "    \"active\": true,\n"
                 "    \"endpoint\": \"https://api.tavrin.cloud/v1\",\n"
                 "    \"token\": \"vyr_123456…\"\n"
                 "  },\n"
                 "  {\n"
                 "    \"name\": \"dev\",\n"
                 "    \"active\": false,\n"
                 "    \"endpoint\": \"http://127.0.0.1:8080/v1\",\n"
                 "    \"token\": \"****\"\n"
                 "  }\n"
                 "]\n"));
  EXPECT_EQ(run({"context", "list", "-o", "yaml"}), Done("- active: true\n"
                                                         "  endpoint: https://api.tavrin.cloud/v1\n"
                                                         "  name: prod\n"
                                                         "  token: vyr_123456…\n"
                                                         "- active: false\n"
                                                         "  endpoint: http://127.0.0.1:8080/v1\n"
                                                         "  name: dev\n"
                                                         "  token: '****'\n"));
}

TEST_F(ContextCommandsTest, TheTokenNeverShows) {
  // Only the first 10 bytes, vyr_012345, can ever be shown, so "secret" appearing anywhere means
  // an unmasked token.
  create("prod", "vyr_0123456789abcdef_secret");
  for (const Args& flags : {Args{}, Args{"-o", "columns=active,name,endpoint,token"},
                            Args{"-o", "json"}, Args{"-o", "yaml"}}) {
    SCOPED_TRACE(::testing::PrintToString(flags));
    Args args = {"context", "list"};
    args.insert(args.end(), flags.begin(), flags.end());
    RunResult r = run(args);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ((r.out + r.err).find("secret"), std::string::npos) << r.out << r.err;
  }
}

TEST_F(ContextCommandsTest, ListErrors) {
  // Output options are matched with case, so JSON is refused with the list of accepted forms.
  EXPECT_EQ(run({"context", "list", "-o", "JSON"}),
            Refused("error: invalid output option \"JSON\" (use json, yaml, noheader or "
                    "columns=a,b)\n"));
  EXPECT_EQ(run({"context", "list", "-o", "columns=nope"}),
            Refused("error: unknown column \"nope\" (available: active, endpoint, name, token)\n"));
  // An argument count error also prints the command's usage line.
  EXPECT_EQ(run({"context", "list", "extra"}),
            Refused("error: vyr context list expects 0 argument(s), got 1\n"
                    "Usage: vyr context list [flags]\n"));
  // The file is read before the option is looked at.
  write("active_context = 1\n");
  // The invalid file wins over the invalid option: the error is about the file, not JSON.
  RunResult r = run({"context", "list", "-o", "JSON"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err.rfind("error: invalid config file " + defaultPath() + ": ", 0), 0u) << r.err;
}

// A run without --config, through a runner of its own, keeps to the runner's temporary home
// and leaves the process's VYR_CONFIG as it was once the runner is gone.
TEST(CommandRunnerConfigTest, ARunWithoutConfigStaysInTheRunnersHome) {
  // Returns "(unset)" for a missing variable so that "unset" and "set to empty" compare as
  // different.
  auto processConfig = [] {
    const char* v = ::getenv("VYR_CONFIG");
    return v ? std::string(v) : std::string("(unset)");
  };
  const std::string before = processConfig();
  std::string home;
  {
    // The runner lives only inside this block, so the check after the block sees the environment
    // once the runner is destroyed.
    CommandRunner vyr;
    home = vyr.home();
    // No --config is given, so the path comes from the lookup, and the next check shows that it
    // resolved below the runner's home.
    EXPECT_EQ(vyr.Run({"context", "create", "prod"}, "vyr_abc\n"),
              (RunResult{"Context prod created and activated\n", "", 0}));
    EXPECT_TRUE(std::filesystem::exists(home + "/.config/vyr/config.toml"));
  }
  // The process's VYR_CONFIG must be the same as before the runner existed, unset included.
  EXPECT_EQ(processConfig(), before);
}

}  // namespace
}  // namespace vyr::testing
