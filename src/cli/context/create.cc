/*
 * Implements `context create`. It checks the trimmed name against the loaded configuration, takes
 * a token from VYR_TOKEN or promptToken, and validates it with checkToken. It then stores the
 * token as the new active context in a second edit of the file. ContextCreateOptions is shared
 * through a shared_ptr between the flag bindings and the run lambda, so values filled in by flag
 * parsing are what the run reads.
 */
#include <memory>

#include "cli/context/context.h"
#include "vyr/base/errors.h"
#include "vyr/base/strings.h"
#include "vyr/base/utf8.h"
#include "vyr/cli/helpers.h"

namespace vyr::cli {

using base::Error;
using cmd::Args;
using cmd::Command;

namespace {

// Filled by the --endpoint and --token-from-env flags before the run.
struct ContextCreateOptions {
  std::string endpoint;
  bool tokenFromEnv = false;
};

bool hasControlChar(std::string_view s) {
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    // Below 0x20 covers tab, CR and LF; 0x7f is DEL. Bytes from 0x80 up pass here and are left to
    // the UTF-8 check.
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

Error runContextCreate(CLI& c, const ContextCreateOptions& o, Command& self, const Args& args) {
  auto loaded = c.loadConfig();
  if (!loaded.ok()) return loaded.error();
  const config::Config* cfg = loaded->first;

  // The name is trimmed, so "  web " is looked up and stored as "web".
  const std::string name(base::TrimSpace(args[0]));
  // Before any token is read, so that no prompt is shown for a name that is taken.
  if (cfg->Context(name) != nullptr) {
    return base::usageErrorf("context {} already exists", base::Quote(name));
  }

  std::string raw;
  if (o.tokenFromEnv) {
    raw = c.Getenv("VYR_TOKEN");
    // An empty VYR_TOKEN is refused rather than falling back to the prompt.
    if (raw.empty()) return base::usageError("--token-from-env given but VYR_TOKEN is empty");
  } else {
    auto read = promptToken(c, self.Context());
    if (!read.ok()) return read.error();
    raw = std::move(*read);
  }
  // Trimming drops the line feed that promptToken keeps from standard input.
  const std::string token(base::TrimSpace(raw));
  if (Error e = checkToken(token)) return e;
  // Only a warning: a token without the prefix is still stored. The size test comes before
  // HasPrefix.
  if (token.size() < kTokenPrefix.size() || !base::HasPrefix(token, kTokenPrefix)) {
    c.Err
        ->Write(fmt::format("warning: Tavrin Cloud API tokens normally start with \"{}\"\n",
                            kTokenPrefix))
        .Ignore();
  }

  // The prompt is over: the file is read again under its lock, so a context that another run
  // saved meanwhile stays.
  Error e = c.editConfig([&](config::Config& fresh) -> Error {
    // Add can still fail on this fresh copy, for example if another run added the same name
    // meanwhile. Trailing slashes are trimmed from the endpoint before it is stored.
    if (Error added = fresh.Add(name, token, config::TrimTrailingSlashes(o.endpoint))) {
      return base::usageError(added.Message());
    }
    // The new context becomes the active one within the same locked edit.
    fresh.ActiveContext = name;
    return {};
  });
  if (e) return e;
  c.printf("Context {} created and activated\n", name);
  return {};
}

}  // namespace

Error checkToken(std::string_view token) {
  if (token.empty()) return base::usageError("token must not be empty");
  if (hasControlChar(token)) return base::usageError("token must not contain control characters");
  // Checks run in order: empty first, then control characters, then UTF-8.
  if (!base::ValidUTF8(token)) return base::usageError("token must be valid UTF-8");
  return {};
}

std::unique_ptr<Command> contextCreateCmd(CLI& c) {
  auto cmd = std::make_unique<Command>("create [--endpoint <url>] <name>",
                                       "Create a context and make it active");
  cmd->longDesc =
      "Create a context and make it active.\n\n"
      "The project API token is read from a hidden prompt (or one line on stdin when\n"
      "stdin is not a terminal). Create tokens in the console under\n"
      "Projects > (your project) > API tokens.";
  cmd->args = exactArgs(1);
  auto opts = std::make_shared<ContextCreateOptions>();
  cmd->Flags().String(
      &opts->endpoint, "endpoint", 0, "",
      "API endpoint for this context (default " + std::string(base::kDefaultEndpoint) + ")");
  cmd->Flags().Bool(&opts->tokenFromEnv, "token-from-env", 0, false,
                    "use the token in VYR_TOKEN instead of prompting");
  CLI* cli = &c;
  cmd->run = [cli, opts](Command& self, const Args& args) -> Error {
    return runContextCreate(*cli, *opts, self, args);
  };
  return cmd;
}

}  // namespace vyr::cli
