#include <cstdlib>
#include <new>
#include <stdexcept>

#include "cli/groups.h"
#include "vyr/base/defaults.h"
#include "vyr/base/errors.h"
#include "vyr/base/redact.h"
#include "vyr/base/strings.h"
#include "vyr/base/visible.h"
#include "vyr/cli/cli.h"
#include "vyr/cli/detailed_exitcode.h"

namespace vyr::cli {

using base::Error;
using cmd::Args;
using cmd::Command;

namespace {

std::string processEnv(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  return v ? v : "";
}

}  // namespace

void CLI::addWaitFlag(cmd::Command& c) {
  c.Flags().Bool(&noWait, "no-wait", 0, false, "do not wait for the action to finish");
}

std::pair<std::unique_ptr<Command>, std::unique_ptr<CLI>> NewRootCommand(base::Reader& in,
                                                                         base::Writer& out,
                                                                         base::Writer& err) {
  auto cli = std::make_unique<CLI>();
  cli->In = &in;
  cli->Out = &out;
  cli->Err = &err;
  cli->Getenv = processEnv;
  cli->Now = [] { return std::chrono::system_clock::now(); };

  auto root =
      std::make_unique<Command>("vyr", "vyr is the command-line interface for Tavrin Cloud");
  root->longDesc =
      "vyr is the command-line interface for Tavrin Cloud.\n\nCreate a context with a project API "
      "token first:\n\n  vyr context create my-project\n\nVYR_TOKEN, VYR_ENDPOINT and VYR_CONTEXT "
      "override the configuration file.";
  root->SetStreams(&in, &out, &err);
  CLI* c = cli.get();
  root->SetGetenv([c](std::string_view name) { return c->Getenv(name); });
  root->run = [](Command& self, const Args& args) -> Error {
    if (args.empty()) return self.Help();
    return base::usageErrorf("unknown command {} for \"vyr\"\nRun 'vyr --help' for usage.",
                             base::Quote(args[0]));
  };

  cmd::FlagSet& pf = root->PersistentFlags();
  pf.String(&c->configPath, "config", 0, "",
            "config file path (default ~/.config/vyr/config.toml, or $VYR_CONFIG)");
  pf.String(&c->contextName, "context", 0, "",
            "context to use (default: the active context, or $VYR_CONTEXT)");
  pf.String(&c->endpoint, "endpoint", 0, "",
            "API endpoint (default " + std::string(base::kDefaultEndpoint) + ", or $VYR_ENDPOINT)");
  pf.Duration(&c->pollInterval, "poll-interval", 0, std::chrono::milliseconds(500),
              "interval between action status checks");
  pf.Bool(&c->debug, "debug", 0, false, "print HTTP requests and responses to stderr");
  pf.Bool(&c->quiet, "quiet", 'q', false, "only print essential output");

  root->SetFlagErrorFunc([](Command& failed, Error e) {
    return base::usageErrorf("{}\nRun '{} --help' for usage.", e.Message(), failed.CommandPath());
  });

  root->AddGroup("resources", "Resources:");
  root->AddGroup("catalog", "Catalog:");
  root->AddGroup("other", "Other:");

  // The root's groups. Its help and completion show only their words and short help; the
  // rest of a group is built when a run first needs it.
  struct group {
    const char* id;
    void (*build)(CLI&, Command&);
    const char* use;
    const char* shortDesc;
    std::vector<std::string> aliases = {};
  };
  const group groups[] = {
      {"resources", serverCmd, "server", "Manage servers"},
      {"resources", sshKeyCmd, "ssh-key", "Manage SSH keys"},
      {"resources", imageCmd, "image", "Manage images (system images and snapshots)"},
      {"resources", primaryIPCmd, "primary-ip", "Manage primary IPs"},
      {"resources", floatingIPCmd, "floating-ip", "Manage floating IPs"},
      {"resources", volumeCmd, "volume", "Manage volumes"},
      {"resources", networkCmd, "network", "Manage private networks"},
      {"resources", natGatewayCmd, "nat-gateway", "Manage NAT gateways", {"nat"}},
      {"resources", elasticIPCmd, "elastic-ip", "Manage Elastic IPs", {"eip"}},
      {"resources", firewallCmd, "firewall", "Manage firewalls"},
      {"resources", loadBalancerCmd, "load-balancer", "Manage load balancers", {"lb"}},
      {"resources", placementGroupCmd, "placement-group", "Manage placement groups"},
      {"resources", stackCmd, "stack", "Manage stacks (sets of resources applied from a document)"},
      {"resources", actionCmd, "action", "Show actions"},
      {"catalog", locationCmd, "location", "Show locations (regions)", {"region"}},
      {"catalog", serverTypeCmd, "server-type", "Show server types"},
      {"catalog",
       loadBalancerTypeCmd,
       "load-balancer-type",
       "Show load balancer types",
       {"lb-type"}},
      {"other", contextCmd, "context", "Manage contexts (named API tokens)"},
      {"other", apiCmd, "api [options] <path>", "Send a raw request to the API"},
      {"other", versionCmd, "version", "Print the vyr version"},
      {"other", completionCmd, "completion [bash|zsh|fish|powershell]",
       "Generate a shell completion script"},
  };
  for (const group& g : groups) {
    root->AddCommand(cmd::Declaration{g.use, g.shortDesc,
                                      [c, build = g.build](Command& self) { build(*c, self); },
                                      g.aliases, g.id});
  }
  root->SetHelpGroupID("other");

  markRunErrors(*root);
  root->SetBuiltHook(markRunErrors);
  return {std::move(root), std::move(cli)};
}

namespace {

// A command's run whose failures are the run's (exit code 1), not usage errors.
struct runErrors {
  cmd::RunFn inner;
  Error operator()(Command& self, const Args& args) const {
    Error e = inner(self, args);
    if (e) return base::MakeError<base::runError>(e);
    return {};
  }
};

}  // namespace

void markRunErrors(Command& c) {
  // A command built early, while its parent's builder ran, is reached again from the parent.
  if (c.run && c.run.target<runErrors>() == nullptr) c.run = runErrors{std::move(c.run)};
  c.SortCommands();
  // A command still to be built is marked through the root's hook, once its builder has run.
  for (Command* sub : c.MadeCommands())
    if (sub->Built()) markRunErrors(*sub);
}

int ExitCode(const Error& err) {
  if (!err) return 0;
  if (const auto* status = err.As<base::ExitStatus>()) return status->code;
  if (err.Is<base::UsageError>()) return 2;
  if (err.Is<base::runError>()) return 1;
  return 2;
}

namespace {

// Writes a line that takes no memory to write, for runs that may have none left; a write that
// fails then is not reported either.
void writeFixedLine(base::Writer& err, std::string_view line) noexcept {
  try {
    err.Write(line).Ignore();
  } catch (const std::bad_alloc&) {
  }
}

// The command tree of a run whose process ends with it: kept reachable and never taken apart,
// since freeing its thousands of small allocations costs about a third of a short run. The
// store must stay where the optimiser sees no reader: the leak check at exit of the sanitizer
// build finds the tree through it.
cmd::Command* volatile lastTree = nullptr;

}  // namespace

int ExecuteWith(const base::Context& ctx, base::Reader& in, base::Writer& out, base::Writer& err,
                const std::vector<std::string>& args, const std::function<void(CLI&)>& setup,
                bool processEnds) {
  // Every write to standard output is watched: a confirmation or help text that could not be
  // written ends the run with the write's error, never as a success.
  base::FailureRecorder checkedOut(out);
  auto [root, cli] = NewRootCommand(in, checkedOut, err);
  cli->runContext = &ctx;
  if (setup) setup(*cli);
  Error e;
  bool outOfMemory = false;
  try {
    e = root->Execute(ctx, args);
  } catch (const std::bad_alloc&) {
    // Memory the run needed could not be had (the list being read, a reply, the output being
    // made). Nothing more is made for it here: its line is a fixed text.
    outOfMemory = true;
  } catch (const std::length_error&) {
    // A size past what a string or vector can hold at all: memory that cannot be had either.
    outOfMemory = true;
  }
  Command* tree = root.get();
  if (processEnds) lastTree = root.release();
  const Error& writeFailed = checkedOut.Failure();
  if (writeFailed) {
    e = writeFailed;
    outOfMemory = false;
  }
  if (!e && !outOfMemory) return 0;
  // A reader that went away (as in `vyr server list | head -1`) ends the run quietly.
  if (e.Is<base::BrokenPipeError>()) return 1;
  if (ctx.Cancelled()) {
    writeFixedLine(err, "error: interrupted\n");
    return 1;
  }
  if (outOfMemory) {
    writeFixedLine(err, "error: out of memory\n");
    return 1;
  }
  int code = writeFailed ? 1 : ExitCode(e);
  if (!writeFailed && e.Is<base::ExitStatus>()) return code;
  try {
    // The message may carry the API's text: shown so that it cannot steer the terminal, its
    // line feeds (the usage hints' among them) kept. A URL it quotes never shows a password.
    std::string line =
        "error: " + base::Visible(base::RedactURLsIn(e.Message()), {.lineFeed = true, .tab = true});
    if (code == 2 && !e.Is<base::runError>() && line.find("--help") == std::string::npos &&
        line.find("Usage:") == std::string::npos) {
      Command* selected = tree->Find(args).first;
      line += "\nRun '" + selected->CommandPath() + " --help' for usage.";
    }
    // A script that asks for detailed exit codes reads 2 as the command's own finding; every
    // failure is 1 then, whatever its kind. The message stays the same.
    if (code == 2 && detailedExitcodes(*tree, args)) code = 1;
    err.Write(line + "\n").Ignore();
    return code;
  } catch (const std::bad_alloc&) {
    writeFixedLine(err, "error: out of memory\n");
    return 1;
  }
}

int Execute(const base::Context& ctx, base::Reader& in, base::Writer& out, base::Writer& err,
            const std::vector<std::string>& args, bool processEnds) {
  return ExecuteWith(ctx, in, out, err, args, nullptr, processEnds);
}

}  // namespace vyr::cli
