// Reading one flag's value from a command line without parsing it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vyr/cmd/flags.h"

namespace vyr::cmd {

// The value text that scope's Parse of args would give the flag called name last, found
// without setting anything ("true" for a boolean written without a value); none when args do
// not give it or scope has no such flag. Words that Parse refuses (an unknown flag, bad
// syntax, a missing value) are read past as if the parse went on, so a flag written after a
// mistake is still found.
std::optional<std::string> FlagGiven(const FlagScope& scope, const std::vector<std::string>& args,
                                     std::string_view name);

}  // namespace vyr::cmd
