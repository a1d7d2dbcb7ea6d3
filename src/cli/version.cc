#include "vyr/base/errors.h"
#include "vyr/base/strings.h"
#include "vyr/cli/cli.h"
#include "vyr/cli/groups.h"
#include "vyr/cli/helpers.h"
#include "vyr/cmd/completion_scripts.h"

#ifndef VYR_VERSION_TEXT
#define VYR_VERSION_TEXT ""
#endif

namespace vyr::cli {

using base::Error;
using cmd::Args;
using cmd::Command;

std::string version() {
  std::string_view v = VYR_VERSION_TEXT;
  return v.empty() ? "dev" : std::string(v);
}

std::unique_ptr<Command> versionCmd(CLI& c) {
  auto cmd = std::make_unique<Command>("version", "Print the vyr version");
  cmd->args = exactArgs(0);
  CLI* cli = &c;
  cmd->run = [cli](Command&, const Args&) -> Error {
    return cli->Out->Write("vyr " + version() + "\n");
  };
  return cmd;
}

std::unique_ptr<Command> completionCmd(CLI& c) {
  auto cmd = std::make_unique<Command>("completion [bash|zsh|fish|powershell]",
                                       "Generate a shell completion script");
  cmd->longDesc =
      "Generate a shell completion script.\n\n"
      "  bash:        source <(vyr completion bash)\n"
      "  zsh:         vyr completion zsh > \"${fpath[1]}/_vyr\"\n"
      "  fish:        vyr completion fish | source\n"
      "  powershell:  vyr completion powershell | Out-String | Invoke-Expression";
  cmd->args = exactArgs(1);
  cmd->validArgs = {"bash", "zsh", "fish", "powershell"};
  CLI* cli = &c;
  cmd->run = [cli](Command&, const Args& args) -> Error {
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
      return base::usageErrorf("unsupported shell {} (use bash, zsh, fish or powershell)",
                               base::Quote(shell));
    }
    return cli->Out->Write(script);
  };
  return cmd;
}

}  // namespace vyr::cli
