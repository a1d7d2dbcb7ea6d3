// The volume group: block storage created in a location or on a server, attached, detached
// and grown.
#pragma once

#include <memory>

#include "cli/resource/kind.h"

namespace vyr::cli {

using VolumeRecord = resource<api::Volume>;

// The volume kind's record.
std::shared_ptr<VolumeRecord> volumeResource(CLI& c);

// The group's own commands beside the generic ones.
cmd::Declaration volumeCreateCmd(CLI& c, const Kind& k);
void addVolumeVerbs(CLI& c, cmd::Command& group, const std::shared_ptr<VolumeRecord>& r);

}  // namespace vyr::cli
