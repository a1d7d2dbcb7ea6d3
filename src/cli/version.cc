/*
 * Defines two leaf commands: one prints "vyr " followed by the build's version text, and the other
 * writes one of four shell completion scripts to the CLI's output. Each builder sets an
 * argument-count rule and installs a run closure that captures a raw pointer to the CLI, so the
 * CLI object must outlive the command tree.
 */
#include "cli/groups.h"
#include "vyr/base/errors.h"
#include "vyr/base/strings.h"
#include "vyr/cli/cli.h"
#include "vyr/cli/helpers.h"
#include "vyr/cmd/completion_scripts.h"

#ifndef VYR_VERSION_TEXT
// This is the fallback when the build supplies no version text; version() turns the empty string
// into "dev".
#define VYR_VERSION_TEXT ""
#endif

namespace vyr::cli {

using base::Error;
using cmd::Args;
using cmd::Command;

std::string version() {
  std::string_view v = VYR_VERSION_TEXT;
  // With no macro the result is "dev"; any non-empty text is returned unchanged.
  return v.empty() ? "dev" : std::string(v);
}

void versionCmd(CLI& c, Command& command) {
  command.args = exactArgs(0);
  CLI* cli = &c;
  command.run = [cli](Command&, const Args&) -> Error {
    return cli->Out->Write("vyr " + version() + "\n");
  };
}

void completionCmd(CLI& c, Command& command) {
  command.longDesc =
      "Generate a shell completion script.\n\n"
      "  bash:        source <(vyr completion bash)\n"
      "  zsh:         vyr completion zsh > \"${fpath[1]}/_vyr\"\n"
      "  fish:        vyr completion fish | source\n"
      "  powershell:  vyr completion powershell | Out-String | Invoke-Expression";
  command.args = exactArgs(1);
  command.validArgs = {"bash", "zsh", "fish", "powershell"};
  CLI* cli = &c;
  command.run = [cli](Command&, const Args& args) -> Error {
    const std::string& shell = args[0];
    std::string_view script;
    if (shell == "bash") {
      script = cmd::BashCompletionScript();
    } else if (shell == "zsh") {
      script = cmd::ZshCompletionScript();
    } else if (shell == "fish") {
      script = cmd::FishCompletionScript();
    } else if (shell == "powershell") {
      script = cmd::PowerShellCompletionScript();
    } else {
      // validArgs only feeds completion, because executeSelected never checks it. Any other word
      // therefore reaches this branch and becomes a usage error that quotes the word.
      return base::usageErrorf("unsupported shell {} (use bash, zsh, fish or powershell)",
                               base::Quote(shell));
    }
    return cli->Out->Write(script);
  };
}

}  // namespace vyr::cli
