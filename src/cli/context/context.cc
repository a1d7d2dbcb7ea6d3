/*
 * Builds the context group's use, delete and active commands, plus the helpers for name
 * completion, token masking and list rows. Changes go through CLI::editConfig, whose callback
 * modifies the loaded Config and returns an error to abort. Reads go through loadConfig. Each run
 * lambda captures a raw CLI pointer, so the CLI must outlive the commands built from it.
 */
#include "cli/context/context.h"

#include "vyr/base/errors.h"
#include "vyr/base/redact.h"
#include "vyr/base/strings.h"
#include "vyr/cli/helpers.h"

namespace vyr::cli {

using base::Error;
using cmd::Args;
using cmd::Command;

namespace {

// The completion callback of the commands that take a context name.
cmd::CompleteFn contextCompleter(CLI& c) {
  // A raw pointer is captured, so the returned callback is valid only while c lives.
  CLI* cli = &c;
  return [cli](Command&, const Args& args, std::string_view toComplete) {
    // The typed prefix is passed along but completeContexts does not use it; all names are
    // offered.
    return completeContexts(*cli, args, toComplete);
  };
}

}  // namespace

void contextCmd(CLI& c, Command& group) {
  groupCmd(group);
  group.AddCommand(contextCreateCmd(c));
  group.AddCommand(contextUseCmd(c));
  group.AddCommand(contextListCmd(c));
  group.AddCommand(contextDeleteCmd(c));
  group.AddCommand(contextActiveCmd(c));
}

std::unique_ptr<Command> contextUseCmd(CLI& c) {
  auto cmd = std::make_unique<Command>("use <name>", "Make a context the active one");
  cmd->args = exactArgs(1);
  cmd->complete = contextCompleter(c);
  CLI* cli = &c;
  cmd->run = [cli](Command&, const Args& args) -> Error {
    const std::string& name = args[0];
    Error e = cli->editConfig([&](config::Config& cfg) -> Error {
      // A failure of Use, such as an unknown name, becomes a usage error with the same message.
      if (Error used = cfg.Use(name)) return base::usageError(used.Message());
      return {};
    });
    if (e) return e;
    // Printed only once editConfig has succeeded.
    cli->printf("Switched to context {}\n", name);
    return {};
  };
  return cmd;
}

std::unique_ptr<Command> contextDeleteCmd(CLI& c) {
  auto cmd = std::make_unique<Command>("delete <name>", "Delete a context");
  cmd->args = exactArgs(1);
  cmd->complete = contextCompleter(c);
  CLI* cli = &c;
  cmd->run = [cli](Command&, const Args& args) -> Error {
    const std::string& name = args[0];
    bool wasActive = false;
    Error e = cli->editConfig([&](config::Config& cfg) -> Error {
      // Taken from the configuration this edit loaded, before Remove runs.
      wasActive = name == cfg.ActiveContext;
      if (Error removed = cfg.Remove(name)) return base::usageError(removed.Message());
      return {};
    });
    if (e) return e;
    cli->printf("Context {} deleted\n", name);
    // The deletion still succeeds; the warning goes to standard error, and a failed write of it is
    // ignored.
    if (wasActive) {
      cli->Err->Write("warning: the active context was deleted; run 'vyr context use <name>'\n")
          .Ignore();
    }
    return {};
  };
  return cmd;
}

std::unique_ptr<Command> contextActiveCmd(CLI& c) {
  auto cmd = std::make_unique<Command>("active", "Print the name of the active context");
  cmd->args = exactArgs(0);
  CLI* cli = &c;
  cmd->run = [cli](Command&, const Args&) -> Error {
    auto loaded = cli->loadConfig();
    if (!loaded.ok()) return loaded.error();
    // Precedence is the CLI's contextName, then VYR_CONTEXT, then the file's active context. With
    // VYR_CONTEXT set to "a" and the file naming "b", "a" is printed.
    std::string name = cli->contextName;
    if (name.empty()) name = cli->Getenv("VYR_CONTEXT");
    if (name.empty()) name = loaded->first->ActiveContext;
    // No name anywhere prints nothing and still succeeds.
    if (name.empty()) return {};
    return cli->Out->Write(name + "\n");
  };
  return cmd;
}

std::vector<std::string> contextNames(CLI& c) {
  std::vector<std::string> names;
  auto loaded = c.loadConfig();
  // A load failure is swallowed, so completion just offers no names.
  if (!loaded.ok()) return names;
  for (const auto& ctx : loaded->first->Contexts) names.push_back(ctx.Name);
  return names;
}

cmd::Completions completeContexts(CLI& c, const Args& args, std::string_view) {
  cmd::Completions out;
  out.directive = cmd::kDirectiveNoFileComp;
  // args holds the words already typed, so once a name is present no further candidates are given.
  if (args.empty()) out.candidates = contextNames(c);
  return out;
}

std::string maskToken(std::string_view token) {
  // A 14-byte token "vyr_abcdefghij" becomes "vyr_abcdef…". A token of 10 bytes or fewer shows
  // only "****", so none of its bytes appear.
  if (token.size() > 10) return std::string(token.substr(0, 10)) + "\u2026";
  return "****";
}

void contextRow::Encode(output::Encoder& e) const {
  // The keys are written in the member order that the header declares for JSON and YAML.
  e.BeginObject();
  e.Key("name");
  e.String(Name);
  e.Key("active");
  e.Bool(Active);
  e.Key("endpoint");
  e.String(Endpoint);
  e.Key("token");
  e.String(Token);
  e.EndObject();
}

std::vector<contextRow> contextRows(const config::Config& cfg) {
  std::vector<contextRow> rows;
  for (const auto& ctx : cfg.Contexts) {
    // The endpoint's user information may hold a password: masked as the trace masks it.
    rows.push_back(
        {ctx.Name, ctx.Name == cfg.ActiveContext,
         ctx.Endpoint.empty() ? std::string(base::kDefaultEndpoint) : base::RedactURL(ctx.Endpoint),
         maskToken(ctx.Token)});
  }
  return rows;
}

}  // namespace vyr::cli
