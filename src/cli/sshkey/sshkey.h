// The ssh-key group: SSH public keys stored with the provider.
#pragma once

#include <memory>

#include "cli/resource/kind_fwd.h"
#include "vyr/api/types.h"
#include "vyr/base/context.h"
#include "vyr/base/error.h"
#include "vyr/cli/cli.h"
#include "vyr/cmd/command.h"

namespace vyr::cli {

using SshKeyRecord = resource<api::SshKey>;

// The SSH key kind's record.
std::shared_ptr<SshKeyRecord> sshKeyResource(CLI& c);

}  // namespace vyr::cli
