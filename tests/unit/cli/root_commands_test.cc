// The root command in-process: its help in every form, the help of leaves and groups, the
// parser's and the usage errors with their exit code, the version line and the completion
// requests, with no process per case and no API.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/command_run.h"
#include "support/golden.h"

namespace vyr::testing {
namespace {

using Args = std::vector<std::string>;

const std::string kGlobalFlags =
    "      --config string            config file path (default ~/.config/vyr/config.toml, or "
    "$VYR_CONFIG)\n"
    "      --context string           context to use (default: the active context, or "
    "$VYR_CONTEXT)\n"
    "      --debug                    print HTTP requests and responses to stderr\n"
    "      --endpoint string          API endpoint (default https://api.tavrin.cloud/v1, or "
    "$VYR_ENDPOINT)\n"
    "      --poll-interval duration   interval between action status checks (default 500ms)\n"
    "  -q, --quiet                    only print essential output\n";

const std::string kVersionHelp =
    "Print the vyr version\n"
    "\n"
    "Usage:\n"
    "  vyr version [flags]\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for version\n"
    "\n"
    "Global Flags:\n" +
    kGlobalFlags;

const std::string kCompletionHelp =
    "Generate a shell completion script.\n"
    "\n"
    "  bash:        source <(vyr completion bash)\n"
    "  zsh:         vyr completion zsh > \"${fpath[1]}/_vyr\"\n"
    "  fish:        vyr completion fish | source\n"
    "  powershell:  vyr completion powershell | Out-String | Invoke-Expression\n"
    "\n"
    "Usage:\n"
    "  vyr completion [bash|zsh|fish|powershell] [flags]\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for completion\n"
    "\n"
    "Global Flags:\n" +
    kGlobalFlags;

const std::string kHelpHelp =
    "Help provides help for any command in the application.\n"
    "Simply type vyr help [path to command] for full details.\n"
    "\n"
    "Usage:\n"
    "  vyr help [command] [flags]\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for help\n"
    "\n"
    "Global Flags:\n" +
    kGlobalFlags;

RunResult Out(std::string out, std::string err = "") { return {std::move(out), std::move(err), 0}; }
RunResult Fail(std::string err, int code) { return {"", std::move(err), code}; }

bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }
bool Holds(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

class RootCommandTest : public ::testing::Test {
 protected:
  CommandRunner vyr;
};

TEST_F(RootCommandTest, RootHelpInEveryForm) {
  for (const Args& args : {Args{}, Args{"--help"}, Args{"-h"}, Args{"help"},
                           Args{"help", "no-such-command"}, Args{"--help", "server"}, Args{"-q"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_EQ(vyr.Run(args), Out(Golden("root_help")));
  }
}

TEST_F(RootCommandTest, LeafHelp) {
  EXPECT_EQ(vyr.Run({"version", "--help"}), Out(kVersionHelp));
  EXPECT_EQ(vyr.Run({"help", "version"}), Out(kVersionHelp));
  // Help wins over the argument check, and goes to stdout whatever the flag position.
  EXPECT_EQ(vyr.Run({"version", "--help", "extra", "words"}), Out(kVersionHelp));
  EXPECT_EQ(vyr.Run({"version", "-q", "--help"}), Out(kVersionHelp));
  EXPECT_EQ(vyr.Run({"completion", "-h"}), Out(kCompletionHelp));
  EXPECT_EQ(vyr.Run({"help", "help"}), Out(kHelpHelp));
  // A leaf's help has no command lines.
  std::string out = vyr.Run({"version", "-h"}).out;
  EXPECT_FALSE(Holds(out, "[command]")) << out;
  EXPECT_FALSE(Holds(out, "\nUse ")) << out;
}

TEST_F(RootCommandTest, GroupHelp) {
  RunResult stack = vyr.Run({"stack", "--help"});
  EXPECT_EQ(stack.code, 0);
  EXPECT_TRUE(StartsWith(
      stack.out,
      "Manage stacks.\n\nA stack describes a set of resources in one location as a document: "
      "networks,\nNAT gateways, servers, volumes, firewalls, load balancers, Elastic IPs,\n"
      "floating IPs and placement groups, referencing each other by key. Applying it\n"
      "creates what is missing, updates what changed and deletes what was removed.\n\n"
      "  vyr stack create --name web --location lok3 --file web.yaml\n"
      "  vyr stack plan web\n  vyr stack apply --wait web\n\nUsage:\n"))
      << stack.out;
  std::string lb = vyr.Run({"lb", "-h"}).out;
  EXPECT_TRUE(Holds(lb, "\nAliases:\n  load-balancer, lb\n")) << lb;
  EXPECT_TRUE(Holds(lb, "\nGlobal Flags:\n" + kGlobalFlags)) << lb;
  EXPECT_EQ(vyr.Run({"server"}).out, vyr.Run({"help", "server"}).out);
}

TEST_F(RootCommandTest, ParserAndUsageErrors) {
  struct Case {
    Args args;
    std::string err;
  } cases[] = {
      {{"bogus"}, "error: unknown command \"bogus\" for \"vyr\"\nRun 'vyr --help' for usage.\n"},
      {{"server", "bogus"},
       "error: unknown command \"bogus\" for \"vyr server\"\nRun 'vyr server --help' for usage.\n"},
      {{"server", "help"},
       "error: unknown command \"help\" for \"vyr server\"\nRun 'vyr server --help' for usage.\n"},
      {{"--bogus"}, "error: unknown flag: --bogus\nRun 'vyr --help' for usage.\n"},
      {{"version", "--bogus", "--help"},
       "error: unknown flag: --bogus\nRun 'vyr version --help' for usage.\n"},
      {{"version", "-x"},
       "error: unknown shorthand flag: 'x' in -x\nRun 'vyr version --help' for usage.\n"},
      {{"version", "-qx"},
       "error: unknown shorthand flag: 'x' in -x\nRun 'vyr version --help' for usage.\n"},
      {{"version", "--config"},
       "error: flag needs an argument: --config\nRun 'vyr version --help' for usage.\n"},
      {{"--poll-interval", "5"},
       "error: invalid argument \"5\" for \"--poll-interval\" flag: missing unit in duration\n"
       "Run 'vyr --help' for usage.\n"},
      {{"version", "-q=maybe"},
       "error: invalid argument \"maybe\" for \"-q, --quiet\" flag: not a boolean\n"
       "Run 'vyr version --help' for usage.\n"},
      {{"version", "---x"}, "error: bad flag syntax: ---x\nRun 'vyr version --help' for usage.\n"},
      {{"version", "x"},
       "error: vyr version expects 0 argument(s), got 1\nUsage: vyr version [flags]\n"},
      {{"completion"},
       "error: vyr completion expects 1 argument(s), got 0\n"
       "Usage: vyr completion [bash|zsh|fish|powershell] [flags]\n"},
      {{"completion", "tcsh"},
       "error: unsupported shell \"tcsh\" (use bash, zsh, fish or powershell)\n"},
      {{"completion", "Bash"},
       "error: unsupported shell \"Bash\" (use bash, zsh, fish or powershell)\n"},
      {{"__complete"},
       "error: requires at least 1 arg(s), only received 0\n"
       "Run 'vyr __complete --help' for usage.\n"},
      {{"version", "--", "-q"},
       "error: vyr version expects 0 argument(s), got 1\nUsage: vyr version [flags]\n"},
      // "-q false": quiet is set and "false" is a positional argument.
      {{"version", "-q", "false"},
       "error: vyr version expects 0 argument(s), got 1\nUsage: vyr version [flags]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(vyr.Run(c.args), Fail(c.err, 2));
  }
}

TEST_F(RootCommandTest, VersionLineWhateverTheQuietFlag) {
  RunResult r = vyr.Run({"version"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.code, 0);
  // "vyr " and the project's version; this build is not a release build, so the git revision
  // (at least four hexadecimal digits) follows after a "+" where the tree is a checkout.
  const std::string head = "vyr " VYR_PROJECT_VERSION;
  ASSERT_TRUE(StartsWith(r.out, head)) << r.out;
  std::string rest = r.out.substr(head.size());
  ASSERT_TRUE(!rest.empty() && rest.back() == '\n') << r.out;
  rest.pop_back();
  EXPECT_TRUE(rest.empty() || (rest.size() >= 5 && rest[0] == '+' &&
                               rest.find_first_not_of("0123456789abcdef", 1) == std::string::npos))
      << r.out;
  for (const Args& args :
       {Args{"-q", "version"}, Args{"-q=false", "version"}, Args{"--quiet", "version"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_EQ(vyr.Run(args), r);
  }
}

TEST_F(RootCommandTest, CompletionRequests) {
  std::string rootNames = vyr.Run({"__complete", ""}).out;
  EXPECT_TRUE(StartsWith(rootNames,
                         "action\tShow actions\napi\tSend a raw request to the API\ncompletion\t"))
      << rootNames;
  const std::string last = "\nvolume\tManage volumes\n:4\n";
  EXPECT_TRUE(rootNames.size() > last.size() &&
              rootNames.compare(rootNames.size() - last.size(), last.size(), last) == 0)
      << rootNames;
  EXPECT_FALSE(Holds(rootNames, "__complete")) << rootNames;
  const std::string noFiles = "Completion ended with directive: nofilecomp\n";
  struct Case {
    Args args;
    std::string out, err;
  } cases[] = {
      {{"serv"}, "server\tManage servers\nserver-type\tShow server types\n:4\n", noFiles},
      {{"completion", ""}, "bash\nzsh\nfish\npowershell\n:4\n", noFiles},
      {{"completion", "z"}, "zsh\n:4\n", noFiles},
      {{"--config", ""}, ":0\n", "Completion ended with directive: default\n"},
      {{"help", "vol"}, "volume\tManage volumes\n:4\n", noFiles},
      {{"version", "--h"}, "--help\thelp for version\n:4\n", noFiles},
      {{"version", "--help", ""}, ":4\n", noFiles},
      {{"lb", "--q"}, "--quiet\tonly print essential output\n:4\n", noFiles},
      {{"version", "--bogus", ""},
       ":0\n",
       "[Debug] [Error] Error while parsing flags from args [--bogus]: unknown flag: --bogus\n"
       "Completion ended with directive: default\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Args args = {"__complete"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(vyr.Run(args), Out(c.out, c.err));
  }
}

TEST_F(RootCommandTest, CompletionWithoutDescriptions) {
  const std::string want = "server\nserver-type\n:4\n";
  EXPECT_EQ(vyr.Run({"__completeNoDesc", "serv"}).out, want);
  for (const char* value : {"false", "0", "F"}) {
    SCOPED_TRACE(value);
    vyr.env["VYR_COMPLETION_DESCRIPTIONS"] = value;
    EXPECT_EQ(vyr.Run({"__complete", "serv"}).out, want);
  }
  vyr.env["VYR_COMPLETION_DESCRIPTIONS"] = "true";
  EXPECT_EQ(vyr.Run({"__complete", "serv"}).out,
            "server\tManage servers\nserver-type\tShow server types\n:4\n");
}

TEST_F(RootCommandTest, CompletionScripts) {
  for (const char* shell : {"bash", "zsh", "fish", "powershell"}) {
    SCOPED_TRACE(shell);
    RunResult r = vyr.Run({"completion", shell});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(Holds(r.out, "vyr"));
  }
  EXPECT_TRUE(StartsWith(vyr.Run({"completion", "zsh"}).out, "#compdef vyr\n"));
}

}  // namespace
}  // namespace vyr::testing
