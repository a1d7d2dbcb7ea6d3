#include "vyr/cmd/completion_scripts.h"

namespace vyr::cmd {

std::string_view BashCompletionScript() { return "# bash completion for vyr\n"; }
std::string_view ZshCompletionScript() { return "#compdef vyr\n"; }
std::string_view FishCompletionScript() { return "# fish completion for vyr\n"; }
std::string_view PowerShellCompletionScript() { return "# PowerShell completion for vyr\n"; }

}  // namespace vyr::cmd
