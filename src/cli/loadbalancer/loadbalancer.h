// The load-balancer group: the kind, its service list and its own commands.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "cli/resource/kind_fwd.h"
#include "vyr/api/types.h"
#include "vyr/base/context.h"
#include "vyr/base/error.h"
#include "vyr/cli/cli.h"
#include "vyr/cmd/command.h"

namespace vyr::cli {

using LoadBalancerRecord = resource<api::LoadBalancer>;

// The load balancer kind's record. Every reference ends in the single-object request: a
// name found in the list is fetched again by its ID.
std::shared_ptr<LoadBalancerRecord> loadBalancerResource(CLI& c);

base::Result<api::LoadBalancer> getLoadBalancer(CLI& c, const base::Context& ctx, int64_t id);

// The one-line text of a target: "server 42", "label_selector env=prod", "ip 10.0.0.1".
std::string targetString(const api::LBTarget& t);

void describeLoadBalancer(CLI& c, const api::LoadBalancer& lb);

// Sends the complete service list (an empty list as []) with the algorithm when it is not
// empty; returns the action it started, for the caller to wait on.
base::Result<api::Action> setLBServices(CLI& c, const base::Context& ctx, int64_t id,
                                        api::List<api::LBService> services,
                                        const std::string& algorithm);

// A service as a generic JSON object, so that an edit changes only the members named.
base::Result<std::vector<nlohmann::json>> servicesToMaps(const api::List<api::LBService>& s);
base::Result<api::List<api::LBService>> mapsToServices(const std::vector<nlohmann::json>& maps);

// The service flags of add-service and update-service.
struct serviceFlags {
  std::string protocol, hcProtocol, hcPath;
  int64_t listenPort = 0, destPort = 0, hcPort = 0, hcInterval = 0, hcTimeout = 0, hcRetries = 0;
  bool proxyProtocol = false, sticky = false;
  std::vector<std::string> hcStatusCodes;

  void add(cmd::Command& c);
  // Writes the flags given on the command line into the service object; never listen_port.
  base::Error apply(const cmd::Command& c, nlohmann::json& service) const;
};

// add-service, update-service and delete-service, in that order.
void addLBServiceCmds(CLI& c, cmd::Command& group,
                      const std::shared_ptr<KindOf<api::LoadBalancer>>& r);
cmd::Declaration lbCreateCmd(CLI& c, const Kind& k);
// change-algorithm and change-type.
void addLBChangeCmds(CLI& c, cmd::Command& group,
                     const std::shared_ptr<KindOf<api::LoadBalancer>>& r);
// add-target (add) or remove-target.
void lbTargetCmd(CLI& c, cmd::Command& group, const std::shared_ptr<KindOf<api::LoadBalancer>>& r,
                 bool add);
// attach-to-network (attach) or detach-from-network.
void lbNetworkCmd(CLI& c, cmd::Command& group, const std::shared_ptr<KindOf<api::LoadBalancer>>& r,
                  bool attach);

}  // namespace vyr::cli
