// The volume group: block storage created in a location or on a server, attached, detached
// and grown.
#pragma once

#include <memory>

#include "cli/resource/kind_fwd.h"
#include "vyr/api/types.h"
#include "vyr/base/context.h"
#include "vyr/base/error.h"
#include "vyr/cli/cli.h"
#include "vyr/cmd/command.h"

namespace vyr::cli {

using VolumeRecord = resource<api::Volume>;

// The volume kind's record.
std::shared_ptr<VolumeRecord> volumeResource(CLI& c);

// The group's own commands beside the generic ones.
cmd::Declaration volumeCreateCmd(CLI& c, const Kind& k);
void addVolumeVerbs(CLI& c, cmd::Command& group, const std::shared_ptr<KindOf<api::Volume>>& r);

}  // namespace vyr::cli
