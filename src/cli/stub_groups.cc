// Command groups whose commands are not built yet: each is an empty group with its final word,
// aliases and description, so the root's help is already complete.
#include "vyr/cli/groups.h"
#include "vyr/cli/helpers.h"

namespace vyr::cli {

// Each function ignores its CLI argument and returns an empty group with its word and short
// description; a third argument, where one is given, lists the aliases.
std::unique_ptr<cmd::Command> serverCmd(CLI&) { return groupCmd("server", "Manage servers"); }
std::unique_ptr<cmd::Command> sshKeyCmd(CLI&) { return groupCmd("ssh-key", "Manage SSH keys"); }
std::unique_ptr<cmd::Command> imageCmd(CLI&) {
  return groupCmd("image", "Manage images (system images and snapshots)");
}
std::unique_ptr<cmd::Command> primaryIPCmd(CLI&) {
  return groupCmd("primary-ip", "Manage primary IPs");
}
std::unique_ptr<cmd::Command> floatingIPCmd(CLI&) {
  return groupCmd("floating-ip", "Manage floating IPs");
}
std::unique_ptr<cmd::Command> volumeCmd(CLI&) { return groupCmd("volume", "Manage volumes"); }
std::unique_ptr<cmd::Command> networkCmd(CLI&) {
  return groupCmd("network", "Manage private networks");
}
std::unique_ptr<cmd::Command> natGatewayCmd(CLI&) {
  // "nat" is accepted as an alias for nat-gateway.
  return groupCmd("nat-gateway", "Manage NAT gateways", {"nat"});
}
std::unique_ptr<cmd::Command> elasticIPCmd(CLI&) {
  return groupCmd("elastic-ip", "Manage Elastic IPs", {"eip"});
}
std::unique_ptr<cmd::Command> firewallCmd(CLI&) { return groupCmd("firewall", "Manage firewalls"); }
std::unique_ptr<cmd::Command> loadBalancerCmd(CLI&) {
  // "lb" is accepted as an alias for load-balancer.
  return groupCmd("load-balancer", "Manage load balancers", {"lb"});
}
std::unique_ptr<cmd::Command> placementGroupCmd(CLI&) {
  return groupCmd("placement-group", "Manage placement groups");
}
// This overload builds a new group and returns it, while stack.cc's stackCmd(CLI&, Command&) fills
// in a group that is passed in; here the long description is set on the command after groupCmd
// returns it.
std::unique_ptr<cmd::Command> stackCmd(CLI&) {
  auto c = groupCmd("stack", "Manage stacks (sets of resources applied from a document)");
  c->longDesc =
      "Manage stacks.\n\nA stack describes a set of resources in one location as a document: "
      "networks,\nNAT gateways, servers, volumes, firewalls, load balancers, Elastic "
      "IPs,\nfloating "
      "IPs and placement groups, referencing each other by key. Applying it\ncreates what is "
      "missing, updates what changed and deletes what was removed.\n\n  vyr stack create --name "
      "web --location lok3 --file web.yaml\n  vyr stack plan web\n  vyr stack apply --wait web";
  return c;
}
std::unique_ptr<cmd::Command> actionCmd(CLI&) { return groupCmd("action", "Show actions"); }
std::unique_ptr<cmd::Command> locationCmd(CLI&) {
  // "region" is accepted as an alias for location.
  return groupCmd("location", "Show locations (regions)", {"region"});
}
std::unique_ptr<cmd::Command> serverTypeCmd(CLI&) {
  return groupCmd("server-type", "Show server types");
}
std::unique_ptr<cmd::Command> loadBalancerTypeCmd(CLI&) {
  // "lb-type" is accepted as an alias for load-balancer-type.
  return groupCmd("load-balancer-type", "Show load balancer types", {"lb-type"});
}

}  // namespace vyr::cli
