#include "vyr/cmd/completion_scripts.h"

// The scripts are kept as shell files in src/cmd/scripts/ and turned into string constants
// at build time.
#include "completion_scripts.inc"

namespace vyr::cmd {

std::string_view BashCompletionScript() { return kBashScript; }
std::string_view ZshCompletionScript() { return kZshScript; }
std::string_view FishCompletionScript() { return kFishScript; }
std::string_view PowerShellCompletionScript() { return kPowerShellScript; }

}  // namespace vyr::cmd
