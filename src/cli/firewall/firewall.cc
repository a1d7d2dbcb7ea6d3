/*
 * Defines the firewall kind: a record whose list, get, describe, update and delete are bound to
 * the firewall API calls, with a table that shows computed rule and applied-to counts. firewallCmd
 * builds the record once and shares it among the standard commands, create, the rule commands and
 * the apply and remove commands. setFirewallRules is the one request that replaces a rule list.
 * Describe prints the head and labels, then each rule and each applied-to entry as a list item.
 */
#include "cli/firewall/firewall.h"

#include <cstddef>
#include <utility>

#include "cli/groups.h"
#include "cli/resource/action_call.h"
#include "cli/resource/call.h"
#include "cli/resource/columns.h"
#include "cli/resource/lists.h"
#include "cli/resource/ops.h"
#include "cli/resource/record.h"
#include "vyr/base/strings.h"
#include "vyr/cli/helpers.h"
#include "vyr/output/describe.h"
#include "vyr/output/format.h"

namespace vyr::cli {

using api::Firewall;

namespace {

// Entries of any type but "server" count as label selectors.
bool isServerEntry(const api::FirewallAppliedTo& a) {
  return a.type == api::FirewallAppliedToType::kServer;
}

// Every entry that is not a server counts as a selector. For example, three entries with one
// server give "1 Server | 2 Label Selectors".
std::string appliedToCount(const Firewall& f) {
  int64_t servers = 0;
  for (const api::FirewallAppliedTo& a : f.applied_to) {
    if (isServerEntry(a)) ++servers;
  }
  int64_t selectors = static_cast<int64_t>(f.applied_to.size()) - servers;
  return plural(servers, "Server") + " | " + plural(selectors, "Label Selector");
}

// The direction opens the item with a dash. Depth is raised for the remaining fields and lowered
// again at the end, so the next item starts at the outer level. An absent or empty description or
// port, and an empty address list, print no line.
void describeRule(output::describer& d, const api::FirewallRule& r) {
  d.line("- Direction", "{}", r.direction.str());
  ++d.depth;
  if (r.description && !r.description->empty()) d.line("Description", "{}", *r.description);
  d.line("Protocol", "{}", r.protocol.str());
  if (r.port && !r.port->empty()) d.line("Port", "{}", *r.port);
  if (!r.source_ips.empty()) d.line("Source IPs", "{}", base::Join(r.source_ips, ", "));
  if (!r.destination_ips.empty()) {
    d.line("Destination IPs", "{}", base::Join(r.destination_ips, ", "));
  }
  --d.depth;
}

void describeAppliedTo(output::describer& d, const api::FirewallAppliedTo& a) {
  if (isServerEntry(a)) {
    d.line("- Type", "server");
    // A server entry without an ID prints an empty value instead of failing.
    d.line("  Server ID", "{}", a.server ? output::i64(*a.server) : std::string());
    return;
  }
  d.line("- Type", "label_selector");
  d.line("  Label Selector", "{}", a.label_selector.value_or(""));
  // The matched-servers line is skipped only when the list is null, so a present but empty list
  // still prints a line.
  if (!a.applied_to_servers.IsNull()) {
    d.line("  Matched Servers", "{}", output::joinIDs(a.applied_to_servers));
  }
}

}  // namespace

void describeFirewall(CLI& c, const Firewall& f) {
  output::describer d(*c.Out);
  describeHead(d, f, c.Now());
  d.labels(f.labels);
  d.list("Rules", "No rules", f.rules, [&](const api::FirewallRule& r) { describeRule(d, r); });
  d.list("Applied To", "Not applied", f.applied_to,
         [&](const api::FirewallAppliedTo& a) { describeAppliedTo(d, a); });
}

base::Result<api::Action> setFirewallRules(CLI& c, const base::Context& ctx, int64_t id,
                                           api::List<api::FirewallRule> rules) {
  api::SetFirewallRulesJSONRequestBody body;
  // The list is required: unset it would go out as null.
  rules.MarkPresent();
  body.rules = std::move(rules);
  return startAction<&Api::SetFirewallRulesWithResponse>(c, ctx, id, body);
}

std::shared_ptr<FirewallRecord> firewallResource(CLI& c) {
  auto r = newResource<Firewall>("firewall", "firewall");
  r->table = tableOf<Firewall>(
      {output::Shown(idColumn<Firewall>()), output::Shown(nameColumn<Firewall>()),
       output::Shown<Firewall>({"rules_count",
                                [](const Firewall& f) {
                                  // The count comes from the rule list's size, so zero rules show
                                  // "0 Rules".
                                  return plural(static_cast<int64_t>(f.rules.size()), "Rule");
                                }}),
       output::Shown<Firewall>({"applied_to_count", appliedToCount}), labelsColumn<Firewall>(),
       createdColumn<Firewall>(), ageColumn<Firewall>(c.Now())});
  r->list = listOp<&Api::ListFirewallsWithResponse>();
  r->get = getByID<&Api::GetFirewallWithResponse>(*r);
  r->describe = describeFirewall;
  bindUpdate<&Api::UpdateFirewallWithResponse>(*r);
  r->del = deleteOp<&Api::DeleteFirewallWithResponse>();
  return r;
}

void firewallCmd(CLI& c, cmd::Command& group) {
  groupCmd(group);
  std::shared_ptr<FirewallRecord> r = firewallResource(c);
  r->standard(c, group);
  group.AddCommand(firewallCreateCmd(c, *r));
  group.AddCommand(
      r->updateNameCmd(c, "Update a firewall", updateOp<&Api::UpdateFirewallWithResponse>()));
  addFirewallRuleCmds(c, group, r);
  // This is called twice with the same record: true adds the apply command and false adds the
  // remove command.
  addFirewallApplyCmd(c, group, r, true);
  addFirewallApplyCmd(c, group, r, false);
}

}  // namespace vyr::cli
