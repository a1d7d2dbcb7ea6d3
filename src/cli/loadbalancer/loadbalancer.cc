// The group before its commands are built: its final word, aliases and description, so the
// root's help is already complete. The group's own files replace this one.
#include "vyr/cli/groups.h"
#include "vyr/cli/helpers.h"

namespace vyr::cli {

std::unique_ptr<cmd::Command> loadBalancerCmd(CLI&) {
  return groupCmd("load-balancer", "Manage load balancers", {"lb"});
}

}  // namespace vyr::cli
