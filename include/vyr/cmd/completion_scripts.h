// The shell completion scripts that `vyr completion <shell>` prints. Each one registers
// completion for vyr and asks `vyr __complete` for the candidates of every request.
#pragma once

#include <string_view>

namespace vyr::cmd {

std::string_view BashCompletionScript();
std::string_view ZshCompletionScript();  // first line "#compdef vyr": loads as the file _vyr
std::string_view FishCompletionScript();
std::string_view PowerShellCompletionScript();

}  // namespace vyr::cmd
