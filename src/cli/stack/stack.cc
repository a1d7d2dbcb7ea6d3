// The group before its commands are built: its final word, aliases and description, so the
// root's help is already complete. The group's own files replace this one.
#include "vyr/cli/groups.h"
#include "vyr/cli/helpers.h"

namespace vyr::cli {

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

}  // namespace vyr::cli
