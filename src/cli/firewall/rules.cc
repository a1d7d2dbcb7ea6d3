#include "cli/firewall/rules.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <nlohmann/json.hpp>

#include "vyr/api/json.h"
#include "vyr/api/record.h"
#include "vyr/base/errors.h"
#include "vyr/base/strings.h"

namespace vyr::cli {

using api::FirewallRule;
using api::List;

namespace {

constexpr std::array<std::string_view, 6> kRuleMembers = {
    "description", "destination_ips", "direction", "port", "protocol", "source_ips"};
constexpr std::array<std::string_view, 1> kFileMembers = {"rules"};

// Refuses a member of object j that none of the names matches exactly or in another letter
// case. Values that are not objects are left to the decoder, which reports their kind.
template <std::size_t N>
base::Error onlyMembers(const nlohmann::json& j, const std::array<std::string_view, N>& names,
                        std::string_view path) {
  if (!j.is_object()) return {};
  for (const auto& item : j.items()) {
    const std::string& key = item.key();
    bool known = std::any_of(names.begin(), names.end(),
                             [&](std::string_view name) { return base::EqualFold(key, name); });
    if (!known) {
      return api::detail::DecodeError(path, fmt::format("unknown member {}", base::Quote(key)));
    }
  }
  return {};
}

// Decodes a list of rules (null gives none), refusing members a rule does not have.
base::Error decodeRules(const nlohmann::json& j, List<FirewallRule>& out, std::string_view path) {
  if (j.is_array()) {
    std::size_t i = 0;
    for (const nlohmann::json& item : j) {
      std::string at = fmt::format("{}[{}]", path, i++);
      if (base::Error err = onlyMembers(item, kRuleMembers, at)) return err;
    }
  }
  base::Error err = api::detail::DecodeSlot(j, out, api::Kind::kPlain);
  if (err && !path.empty()) return api::detail::PrefixError(err, path);
  return err;
}

base::Result<List<FirewallRule>> decodeFile(std::string_view text) {
  base::Result<nlohmann::json> doc = api::ParseJSON(text);
  if (!doc.ok()) return doc.error();
  List<FirewallRule> rules;
  if (!text.empty() && text.front() == '{') {
    if (base::Error err = onlyMembers(*doc, kFileMembers, "")) return err;
    if (const nlohmann::json* list = api::detail::FindMember(*doc, "rules")) {
      if (base::Error err = decodeRules(*list, rules, "rules")) return err;
    }
  } else if (base::Error err = decodeRules(*doc, rules, "")) {
    return err;
  }
  rules.MarkPresent();
  return rules;
}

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
      return base::usageErrorf("rule {}: {}", i + 1, err);
    }
  }
  return rules;
}

base::Error validateRule(const FirewallRule& r) {
  const std::string& dir = r.direction.str();
  const std::string& proto = r.protocol.str();
  if (dir != "in" && dir != "out") {
    return base::Errorf("invalid direction {} (use in or out)", base::Quote(dir));
  }
  static constexpr std::array<std::string_view, 5> kProtocols = {"tcp", "udp", "icmp", "esp",
                                                                 "gre"};
  if (std::find(kProtocols.begin(), kProtocols.end(), proto) == kProtocols.end()) {
    return base::Errorf("invalid protocol {} (use tcp, udp, icmp, esp or gre)", base::Quote(proto));
  }
  if ((proto == "tcp" || proto == "udp") && r.port.value_or("").empty()) {
    return base::Errorf("a port is required for {}", proto);
  }
  if (dir == "in" && r.source_ips.empty()) {
    return base::NewError("source IPs are required for incoming rules");
  }
  if (dir == "out" && r.destination_ips.empty()) {
    return base::NewError("destination IPs are required for outgoing rules");
  }
  return {};
}

std::string ruleKey(const FirewallRule& r) {
  return fmt::format("{}|{}|{}|{}|{}", r.direction.str(), r.protocol.str(), r.port.value_or(""),
                     addressKey(r.source_ips), addressKey(r.destination_ips));
}

}  // namespace vyr::cli
