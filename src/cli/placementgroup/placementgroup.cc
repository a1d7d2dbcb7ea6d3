// The group before its commands are built: its final word, aliases and description, so the
// root's help is already complete. The group's own files replace this one.
#include "vyr/cli/groups.h"
#include "vyr/cli/helpers.h"

namespace vyr::cli {

std::unique_ptr<cmd::Command> placementGroupCmd(CLI&) {
  return groupCmd("placement-group", "Manage placement groups");
}

}  // namespace vyr::cli
