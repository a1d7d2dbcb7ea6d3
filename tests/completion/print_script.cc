// Prints the completion script for the shell named by the one argument, as
// `vyr completion <shell>` will: the shell tests load the scripts from here.
#include <string_view>

#include "vyr/base/io.h"
#include "vyr/cmd/completion_scripts.h"

int main(int argc, char** argv) {
  vyr::base::FdWriter out(1);
  vyr::base::FdWriter err(2);
  std::string_view shell = argc == 2 ? argv[1] : "";
  std::string_view script;
  if (shell == "bash") {
    script = vyr::cmd::BashCompletionScript();
  } else if (shell == "zsh") {
    script = vyr::cmd::ZshCompletionScript();
  } else if (shell == "fish") {
    script = vyr::cmd::FishCompletionScript();
  } else if (shell == "powershell") {
    script = vyr::cmd::PowerShellCompletionScript();
  } else {
    (void)err.Write("usage: print_script bash|zsh|fish|powershell\n");
    return 2;
  }
  return out.Write(script) ? 1 : 0;
}
