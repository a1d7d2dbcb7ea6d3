// Firewall rules: the rules file, the checks of one rule and a rule's identity.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vyr/api/types.h"
#include "vyr/base/error.h"

namespace vyr::cli {

// The rules of a rules file: a JSON array of rules, or an object whose only member is
// "rules" holding one. Every member that is present keeps its value, also an empty one;
// null counts as absent. Any member beyond the rule's own, a value of the wrong JSON type,
// or anything but white space after the document is refused. Every failure is a usage error
// ("invalid rules file: ..." or "rule N: ..." for the first rule that fails its checks).
// No rules give an empty, present list.
base::Result<api::List<api::FirewallRule>> ReadRules(std::string_view data);

// The checks of one rule, in a fixed order; the first failure as a plain error.
base::Error validateRule(const api::FirewallRule& r);

// A rule's identity: direction, protocol, port, and the source and destination addresses
// each sorted and joined with ",", all joined with "|". The description plays no part.
std::string ruleKey(const api::FirewallRule& r);

}  // namespace vyr::cli
