// The context commands: named API tokens kept in the configuration file, and which one a run
// uses. All of them are local; none talks to the API.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vyr/base/context.h"
#include "vyr/base/error.h"
#include "vyr/cli/cli.h"
#include "vyr/config/config.h"
#include "vyr/output/encoder.h"

namespace vyr::cli {

// The group; builds the five commands below.
void contextCmd(CLI& c, cmd::Command& group);
std::unique_ptr<cmd::Command> contextCreateCmd(CLI& c);
std::unique_ptr<cmd::Command> contextUseCmd(CLI& c);
std::unique_ptr<cmd::Command> contextListCmd(CLI& c);
std::unique_ptr<cmd::Command> contextDeleteCmd(CLI& c);
std::unique_ptr<cmd::Command> contextActiveCmd(CLI& c);

// Reads the token of `context create`: from a hidden prompt when standard input is the
// process's own terminal, else one line of standard input (line feed kept, not trimmed).
base::Result<std::string> promptToken(CLI& c, const base::Context& ctx);

// The names of all contexts in file order; empty when the configuration cannot be loaded.
std::vector<std::string> contextNames(CLI& c);

// Context names for the first argument; nothing after it.
cmd::Completions completeContexts(CLI& c, const cmd::Args& args, std::string_view toComplete);

// One row of `context list`; JSON and YAML write the members in this order.
struct contextRow {
  std::string Name;
  bool Active = false;
  std::string Endpoint;  // the default endpoint when the context has none
  std::string Token;     // masked, never the token itself

  void Encode(output::Encoder& e) const;
};

// The first 10 bytes and "…" for a token longer than 10 bytes, else "****".
std::string maskToken(std::string_view token);

std::vector<contextRow> contextRows(const config::Config& cfg);

// The prefix with which the provider's API tokens normally begin.
inline constexpr std::string_view kTokenPrefix = "vyr_";

// Checks a trimmed token before it is stored: it must not be empty, and since it is sent in
// a request header it must hold no control character (and be UTF-8, as the file is).
base::Error checkToken(std::string_view token);

}  // namespace vyr::cli
