// The action group's commands beyond the framework's list and describe.
#pragma once

#include <memory>

#include "vyr/cli/cli.h"
#include "vyr/cmd/command.h"

namespace vyr::cli {

// action wait <action>...: follows each action to its end, in the order given.
std::unique_ptr<cmd::Command> actionWaitCmd(CLI& c);

}  // namespace vyr::cli
