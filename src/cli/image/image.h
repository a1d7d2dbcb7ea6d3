// The image group: system images, app images, snapshots and backups.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/resource/kind_fwd.h"
#include "vyr/api/types.h"
#include "vyr/base/context.h"
#include "vyr/base/error.h"
#include "vyr/cli/cli.h"
#include "vyr/cmd/command.h"

namespace vyr::cli {

using ImageRecord = resource<api::Image>;

// The image kind's record.
std::shared_ptr<ImageRecord> imageResource(CLI& c);

// Every image of the type and in the location given (each only when not empty): one request.
base::Result<std::vector<api::Image>> listImages(CLI& c, const base::Context& ctx,
                                                 const std::string& type,
                                                 const std::string& location);

}  // namespace vyr::cli
