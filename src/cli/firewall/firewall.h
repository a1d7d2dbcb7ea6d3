// The firewall group: the kind, its rule list requests and its own commands.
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

using FirewallRecord = resource<api::Firewall>;

// The firewall kind's record.
std::shared_ptr<FirewallRecord> firewallResource(CLI& c);

// Sends the complete rule list (an empty list as []); returns the action it started, for the
// caller to wait on.
base::Result<api::Action> setFirewallRules(CLI& c, const base::Context& ctx, int64_t id,
                                           api::List<api::FirewallRule> rules);

void describeFirewall(CLI& c, const api::Firewall& f);

// The flags from which add-rule and delete-rule build one rule.
struct ruleFlags {
  std::string direction, protocol, port, description;
  std::vector<std::string> sourceIPs, destinationIPs;

  void add(cmd::Command& c);
  // The rule the flags describe (empty texts and lists left out), checked; a failed check
  // is a usage error with the same text.
  base::Result<api::FirewallRule> rule() const;
};

cmd::Declaration firewallCreateCmd(CLI& c, const Kind& k);
// add-rule, delete-rule and replace-rules, in that order.
void addFirewallRuleCmds(CLI& c, cmd::Command& group,
                         const std::shared_ptr<KindOf<api::Firewall>>& r);
// apply-to-resource (apply) or remove-from-resource.
void addFirewallApplyCmd(CLI& c, cmd::Command& group,
                         const std::shared_ptr<KindOf<api::Firewall>>& r, bool apply);

}  // namespace vyr::cli
