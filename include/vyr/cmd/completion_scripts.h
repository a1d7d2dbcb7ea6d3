// The shell completion scripts printed by the completion command.
#pragma once

#include <string_view>

namespace vyr::cmd {

std::string_view BashCompletionScript();
std::string_view ZshCompletionScript();
std::string_view FishCompletionScript();
std::string_view PowerShellCompletionScript();

}  // namespace vyr::cmd
