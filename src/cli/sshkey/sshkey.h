// The ssh-key group: SSH public keys stored with the provider.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cli/resource/resource.h"
#include "vyr/api/types.h"
#include "vyr/base/context.h"
#include "vyr/base/error.h"
#include "vyr/cli/cli.h"
#include "vyr/cmd/command.h"

namespace vyr::cli {

using sshKeyRecord = resource<api::SshKey>;

// The SSH key kind's record.
std::shared_ptr<sshKeyRecord> sshKeyResource(CLI& c);

// The group: the generic commands, then create and update.
std::unique_ptr<cmd::Command> sshKeyCmd(CLI& c);

std::unique_ptr<cmd::Command> sshKeyCreateCmd(CLI& c);
std::unique_ptr<cmd::Command> sshKeyUpdateCmd(CLI& c, std::shared_ptr<sshKeyRecord> r);

// Sends an SSH key update with the members given (labels whole, name) and nothing else.
base::Error updateSSHKey(CLI& c, const base::Context& ctx, int64_t id,
                         const std::optional<LabelMap>& labels,
                         const std::optional<std::string>& name);

}  // namespace vyr::cli
