/*
 * Reads rules files, checks single rules and derives a rule's identity. ReadRules trims the text,
 * decodes it strictly as an array or as a wrapping object, then runs validateRule on each rule in
 * turn. The rule commands use ruleKey to find duplicate and matching rules.
 */
#include "cli/firewall/rules.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

#include "vyr/api/json.h"
#include "vyr/api/record_decode.h"
#include "vyr/base/errors.h"
#include "vyr/base/strings.h"

namespace vyr::cli {

using api::FirewallRule;
using api::List;

namespace {

// A rules file: a list of rules, or an object that holds them as the body that sets them
// does. Members that no rule (or that object) declares are refused.
base::Result<List<FirewallRule>> decodeFile(std::string_view text) {
  api::KeyOrder order;
  base::Result<nlohmann::json> doc = api::ParseJSON(text, &order);
  if (!doc.ok()) return doc.error();
  api::KeyOrder::Scope scope(order);
  List<FirewallRule> rules;
  // The first character of the trimmed text picks the shape: "{" means the request-body object,
  // and anything else is decoded as an array.
  if (!text.empty() && text.front() == '{') {
    api::SetFirewallRulesJSONRequestBody file;
    if (base::Error err = api::DecodeStrict(*doc, file)) return err;
    rules = std::move(file.rules);
  } else if (base::Error err = api::DecodeStrict(*doc, rules)) {
    return err;
  }
  // Marking the list present means a file with zero rules still yields a list that is sent as [].
  rules.MarkPresent();
  return rules;
}

// Sorting makes the key independent of address order: [b, a] and [a, b] both give "a,b". An empty
// list gives empty text.
std::string addressKey(const List<std::string>& ips) {
  std::vector<std::string> sorted(ips.begin(), ips.end());
  std::sort(sorted.begin(), sorted.end());
  return base::Join(sorted, ",");
}

}  // namespace

base::Result<List<FirewallRule>> ReadRules(std::string_view data) {
  std::string_view text = base::TrimSpace(data);
  base::Result<List<FirewallRule>> rules = decodeFile(text);
  if (!rules.ok()) return base::usageErrorf("invalid rules file: {}", rules.error());
  for (std::size_t i = 0; i < rules->size(); ++i) {
    if (base::Error err = validateRule((*rules)[i])) {
      // Rules are numbered from one, so a failure in the first rule of the file reports as "rule
      // 1". The loop stops at the first failing rule.
      return base::usageErrorf("rule {}: {}", i + 1, err);
    }
  }
  return rules;
}

base::Error validateRule(const FirewallRule& r) {
  const std::string& dir = r.direction.str();
  const std::string& proto = r.protocol.str();
  using Direction = api::FirewallRuleDirection;
  using Protocol = api::FirewallRuleProtocol;
  if (!Direction::Named(dir)) {
    return base::Errorf("invalid direction {} (use {})", base::Quote(dir),
                        base::JoinChoices(Direction::kValues));
  }
  if (!Protocol::Named(proto)) {
    return base::Errorf("invalid protocol {} (use {})", base::Quote(proto),
                        base::JoinChoices(Protocol::kValues));
  }
  // Only tcp and udp need a port. The other protocols pass with none, and a port given with them
  // is not refused.
  if ((proto == Protocol::kTcp || proto == Protocol::kUdp) && r.port.value_or("").empty()) {
    return base::Errorf("a port is required for {}", proto);
  }
  // The direction decides which address list must be non-empty. The opposite list is not checked
  // at all.
  if (dir == Direction::kIn && r.source_ips.empty()) {
    return base::NewError("source IPs are required for incoming rules");
  }
  if (dir == Direction::kOut && r.destination_ips.empty()) {
    return base::NewError("destination IPs are required for outgoing rules");
  }
  return {};
}

std::string ruleKey(const FirewallRule& r) {
  return fmt::format("{}|{}|{}|{}|{}", r.direction.str(), r.protocol.str(), r.port.value_or(""),
                     addressKey(r.source_ips), addressKey(r.destination_ips));
}

}  // namespace vyr::cli
