// The builders of the root's command groups. Each fills in a group that the root declared by
// its word, aliases and short help (its sub-commands, flags and run), when the group is first
// needed: a run that only reaches another group never builds it.
#pragma once

#include "vyr/cli/cli.h"

namespace vyr::cli {

void serverCmd(CLI& c, cmd::Command& group);
void sshKeyCmd(CLI& c, cmd::Command& group);
void imageCmd(CLI& c, cmd::Command& group);
void primaryIPCmd(CLI& c, cmd::Command& group);
void floatingIPCmd(CLI& c, cmd::Command& group);
void volumeCmd(CLI& c, cmd::Command& group);
void networkCmd(CLI& c, cmd::Command& group);
void natGatewayCmd(CLI& c, cmd::Command& group);
void elasticIPCmd(CLI& c, cmd::Command& group);
void firewallCmd(CLI& c, cmd::Command& group);
void loadBalancerCmd(CLI& c, cmd::Command& group);
void placementGroupCmd(CLI& c, cmd::Command& group);
void stackCmd(CLI& c, cmd::Command& group);
void actionCmd(CLI& c, cmd::Command& group);
void locationCmd(CLI& c, cmd::Command& group);
void serverTypeCmd(CLI& c, cmd::Command& group);
void loadBalancerTypeCmd(CLI& c, cmd::Command& group);

void contextCmd(CLI& c, cmd::Command& group);
void apiCmd(CLI& c, cmd::Command& command);
void versionCmd(CLI& c, cmd::Command& group);
void completionCmd(CLI& c, cmd::Command& group);

}  // namespace vyr::cli
