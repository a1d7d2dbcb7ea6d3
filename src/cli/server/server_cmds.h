// The server group's own commands and its resource record.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "cli/resource/kind_fwd.h"
#include "cli/server/server.h"
#include "vyr/api/types.h"
#include "vyr/base/context.h"
#include "vyr/base/error.h"
#include "vyr/cli/cli.h"
#include "vyr/cmd/command.h"

namespace vyr::cli {

using ServerRecord = resource<api::Server>;

// The server kind's record: the 22-column table, the paged listing, lookup, describe,
// labels, protection and delete.
std::shared_ptr<ServerRecord> serverResource(CLI& c);

cmd::Declaration serverCreateCmd(CLI& c, const Kind& k);
// The line that shows a root password a reply gave, printed by every command whose reply
// carries one, and before the error when its wait fails.
std::string rootPasswordLine(std::string_view password);
cmd::Declaration serverUpdateCmd(CLI& c, const std::shared_ptr<KindOf<api::Server>>& r);
// The eight actions without parameters, in the group's order.
void addServerSimpleActions(CLI& c, cmd::Command& group,
                            const std::shared_ptr<KindOf<api::Server>>& r);
// rebuild, change-type, enable-rescue, reset-password, request-console, create-image,
// attach-to-network and detach-from-network, in this order.
void addServerMaintenanceActions(CLI& c, cmd::Command& group,
                                 const std::shared_ptr<KindOf<api::Server>>& r);

cmd::Declaration serverMetricsCmd(CLI& c, const std::shared_ptr<KindOf<api::Server>>& r);
// metrics, ssh, set-rdns and ip, in this order.
void addServerAccessCommands(CLI& c, cmd::Command& group,
                             const std::shared_ptr<KindOf<api::Server>>& r);

}  // namespace vyr::cli
