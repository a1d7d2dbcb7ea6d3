/*
 * Implements `context list` (alias ls). It loads the configuration, turns each context into a
 * contextRow, and renders the rows through renderList in the format chosen by -o. Token is the
 * only table column not marked Shown.
 */
#include <memory>

#include "cli/context/context.h"
#include "cli/output_flag.h"
#include "vyr/cli/helpers.h"

namespace vyr::cli {

using base::Error;
using cmd::Args;
using cmd::Command;

namespace {

output::Table<contextRow> contextTable() {
  return output::NewTable<contextRow>({
      output::Shown<contextRow>(
          {"active", [](const contextRow& r) { return std::string(r.Active ? "*" : " "); }}),
      output::Shown<contextRow>({"name", [](const contextRow& r) { return r.Name; }}),
      output::Shown<contextRow>({"endpoint", [](const contextRow& r) { return r.Endpoint; }}),
      {"token", [](const contextRow& r) { return r.Token; }},
  });
}

}  // namespace

std::unique_ptr<Command> contextListCmd(CLI& c) {
  auto cmd = std::make_unique<Command>("list", "List contexts");
  cmd->aliases = {"ls"};
  cmd->args = exactArgs(0);
  // The empty string is handed to addOutputFlag as the flag's default.
  auto out = addOutputFlag(*cmd, "");
  CLI* cli = &c;
  cmd->run = [cli, out](Command&, const Args&) -> Error {
    // The file first: a broken file is reported even when -o is wrong too.
    auto loaded = cli->loadConfig();
    if (!loaded.ok()) return loaded.error();
    return renderList(*cli, *out, contextTable(), contextRows(*loaded->first));
  };
  return cmd;
}

}  // namespace vyr::cli
