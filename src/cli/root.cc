#include <cstdlib>

#include "vyr/base/defaults.h"
#include "vyr/base/errors.h"
#include "vyr/base/strings.h"
#include "vyr/cli/cli.h"
#include "vyr/cli/groups.h"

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
  root->getenv = [c](std::string_view name) { return c->Getenv(name); };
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

  using Builder = std::unique_ptr<Command> (*)(CLI&);
  const Builder resources[] = {serverCmd,     sshKeyCmd,   imageCmd,        primaryIPCmd,
                               floatingIPCmd, volumeCmd,   networkCmd,      natGatewayCmd,
                               elasticIPCmd,  firewallCmd, loadBalancerCmd, placementGroupCmd,
                               stackCmd,      actionCmd};
  const Builder catalog[] = {locationCmd, serverTypeCmd, loadBalancerTypeCmd};
  const Builder other[] = {contextCmd, versionCmd, completionCmd};
  std::vector<std::unique_ptr<Command>> built;
  for (Builder b : resources) built.push_back(b(*c));
  for (auto& g : built) {
    g->groupID = "resources";
    root->AddCommand(std::move(g));
  }
  built.clear();
  for (Builder b : catalog) {
    auto g = b(*c);
    g->groupID = "catalog";
    root->AddCommand(std::move(g));
  }
  for (Builder b : other) {
    auto g = b(*c);
    g->groupID = "other";
    root->AddCommand(std::move(g));
  }
  root->helpGroupID = "other";

  markRunErrors(*root);
  return {std::move(root), std::move(cli)};
}

void markRunErrors(Command& c) {
  if (c.run) {
    c.run = [inner = std::move(c.run)](Command& self, const Args& args) -> Error {
      Error e = inner(self, args);
      if (e) return base::MakeError<base::runError>(e);
      return {};
    };
  }
  c.SortCommands();
  for (const auto& sub : c.Commands()) markRunErrors(*sub);
}

int ExitCode(const Error& err) {
  if (!err) return 0;
  if (err.Is<base::UsageError>()) return 2;
  if (err.Is<base::runError>()) return 1;
  return 2;
}

int ExecuteWith(const base::Context& ctx, base::Reader& in, base::Writer& out, base::Writer& err,
                const std::vector<std::string>& args, const std::function<void(CLI&)>& setup) {
  // Every write to standard output is watched: a confirmation or help text that could not be
  // written ends the run with the write's error, never as a success.
  base::FailureRecorder checkedOut(out);
  auto [root, cli] = NewRootCommand(in, checkedOut, err);
  cli->runContext = &ctx;
  if (setup) setup(*cli);
  Error e = root->Execute(ctx, args);
  const Error& writeFailed = checkedOut.Failure();
  if (writeFailed) e = writeFailed;
  if (!e) return 0;
  // A reader that went away (as in `vyr server list | head -1`) ends the run quietly.
  if (e.Is<base::BrokenPipeError>()) return 1;
  int code = writeFailed ? 1 : ExitCode(e);
  std::string line;
  if (ctx.Cancelled()) {
    line = "error: interrupted";
    code = 1;
  } else {
    line = "error: " + e.Message();
    if (code == 2 && !e.Is<base::runError>() && line.find("--help") == std::string::npos &&
        line.find("Usage:") == std::string::npos) {
      Command* selected = root->Find(args).first;
      line += "\nRun '" + selected->CommandPath() + " --help' for usage.";
    }
  }
  err.Write(line + "\n").Ignore();
  return code;
}

int Execute(const base::Context& ctx, base::Reader& in, base::Writer& out, base::Writer& err,
            const std::vector<std::string>& args) {
  return ExecuteWith(ctx, in, out, err, args, nullptr);
}

}  // namespace vyr::cli
