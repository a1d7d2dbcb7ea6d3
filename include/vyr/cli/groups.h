// The builders of the root's command groups.
#pragma once

#include <memory>

#include "vyr/cli/cli.h"

namespace vyr::cli {

// Each builder gets the run's one CLI by reference, the object every command of a run shares (its
// streams, the flag fields, the configuration and the client). It returns an owned command that
// Command::AddCommand can take. The CLI must stay alive for as long as the command may use it.
std::unique_ptr<cmd::Command> serverCmd(CLI& c);
std::unique_ptr<cmd::Command> sshKeyCmd(CLI& c);
std::unique_ptr<cmd::Command> imageCmd(CLI& c);
std::unique_ptr<cmd::Command> primaryIPCmd(CLI& c);
std::unique_ptr<cmd::Command> floatingIPCmd(CLI& c);
std::unique_ptr<cmd::Command> volumeCmd(CLI& c);
std::unique_ptr<cmd::Command> networkCmd(CLI& c);
std::unique_ptr<cmd::Command> natGatewayCmd(CLI& c);
std::unique_ptr<cmd::Command> elasticIPCmd(CLI& c);
std::unique_ptr<cmd::Command> firewallCmd(CLI& c);
std::unique_ptr<cmd::Command> loadBalancerCmd(CLI& c);
std::unique_ptr<cmd::Command> placementGroupCmd(CLI& c);
std::unique_ptr<cmd::Command> stackCmd(CLI& c);
std::unique_ptr<cmd::Command> actionCmd(CLI& c);
std::unique_ptr<cmd::Command> locationCmd(CLI& c);
std::unique_ptr<cmd::Command> serverTypeCmd(CLI& c);
std::unique_ptr<cmd::Command> loadBalancerTypeCmd(CLI& c);

// These builders follow the same pattern: the run's CLI goes in by reference and an owned command
// comes out.
std::unique_ptr<cmd::Command> contextCmd(CLI& c);
std::unique_ptr<cmd::Command> versionCmd(CLI& c);
std::unique_ptr<cmd::Command> completionCmd(CLI& c);

}  // namespace vyr::cli
