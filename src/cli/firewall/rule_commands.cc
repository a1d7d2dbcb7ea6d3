// The commands that change a firewall's rule list. Each reads the firewall, changes the list
// locally and sends the whole list back.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/firewall/firewall.h"
#include "cli/firewall/rules.h"
#include "cli/resource/kind.h"
#include "cli/resource/verbs.h"
#include "vyr/base/errors.h"

namespace vyr::cli {

using api::Firewall;
using api::FirewallRule;

// Direction and protocol are required flags. The others default to empty, and rule() leaves empty
// values out of the rule.
void ruleFlags::add(cmd::Command& c) {
  cmd::FlagSet& f = c.Flags();
  required(f.String(&direction, "direction", 0, "", "in or out"));
  required(f.String(&protocol, "protocol", 0, "", "tcp, udp, icmp, esp or gre"));
  f.String(&port, "port", 0, "", "port or range, e.g. 80 or 1000-2000 (tcp and udp)");
  f.StringSlice(&sourceIPs, "source-ips", 0, {}, "source CIDRs (incoming rules, repeatable)");
  f.StringSlice(&destinationIPs, "destination-ips", 0, {},
                "destination CIDRs (outgoing rules, repeatable)");
  f.String(&description, "description", 0, "", "rule description");
}

// Only direction and protocol are always set. For example, --port 80 with no description gives a
// rule with port "80" and no description. The check runs on the finished rule, so validateRule
// sees exactly what would be sent, and its message is turned into a usage error.
base::Result<FirewallRule> ruleFlags::rule() const {
  FirewallRule r;
  r.direction = direction;
  r.protocol = protocol;
  if (!port.empty()) r.port = port;
  if (!description.empty()) r.description = description;
  if (!sourceIPs.empty()) r.source_ips = sourceIPs;
  if (!destinationIPs.empty()) r.destination_ips = destinationIPs;
  if (base::Error err = validateRule(r)) return base::usageError(err.Message());
  return r;
}

namespace {

// The rule flags of one command and the rule they gave, built before anything is sent.
struct RuleInput {
  ruleFlags flags;
  FirewallRule rule;

  // Called from the check hook, before run, so run can use rule directly. A failed conversion
  // stops the command before any request is made.
  base::Error build() {
    base::Result<FirewallRule> r = flags.rule();
    if (!r.ok()) return r.error();
    rule = std::move(*r);
    return {};
  }
};

Verb<Firewall> addRuleVerb() {
  // One RuleInput per verb is shared by the flags, check and run lambdas, so the values parsed
  // into the flags reach the check and then the run.
  auto in = std::make_shared<RuleInput>();
  return {
      .use = "add-rule --direction in|out --protocol <protocol> [options] <firewall>",
      .help = "Add a rule to a firewall",
      .run = [in](const base::Context& ctx, CLI& c, const Firewall& fw,
                  const cmd::Args&) -> base::Result<ActionStarted> {
        // Duplicates are found by ruleKey, which ignores the description and the order of
        // addresses. A rule that differs only in those counts as already present, and nothing is
        // sent.
        std::string key = ruleKey(in->rule);
        for (const FirewallRule& r : fw.rules) {
          if (ruleKey(r) == key) return base::Errorf("firewall {} already has this rule", fw.id);
        }
        // The whole current list is copied, extended and sent back, because setFirewallRules
        // replaces the firewall's complete rule list.
        api::List<FirewallRule> rules = fw.rules;
        rules.push_back(in->rule);
        return startedBy(setFirewallRules(c, ctx, fw.id, std::move(rules)),
                         fmt::format("Rule added to firewall {}\n", fw.id));
      },
      .flags = [in](cmd::Command& cmd) { in->flags.add(cmd); },
      .check = [in](const cmd::Args&) { return in->build(); },
      .example =
          "  vyr firewall add-rule --direction in --protocol tcp --port 443 --source-ips "
          "0.0.0.0/0,::/0 web",
  };
}

Verb<Firewall> deleteRuleVerb() {
  auto in = std::make_shared<RuleInput>();
  return {
      .use = "delete-rule --direction in|out --protocol <protocol> [options] <firewall>",
      .help = "Delete a rule from a firewall",
      .run = [in](const base::Context& ctx, CLI& c, const Firewall& fw,
                  const cmd::Args&) -> base::Result<ActionStarted> {
        std::string key = ruleKey(in->rule);
        const std::string& desc = in->flags.description;
        // The kept list starts from an empty list, so deleting the only rule still leaves a list
        // to send.
        api::List<FirewallRule> kept = api::List<FirewallRule>::Empty();
        for (const FirewallRule& r : fw.rules) {
          // A rule matches on its key, and also on an equal description only when --description
          // was given. Every matching rule is dropped, not just the first.
          bool match = ruleKey(r) == key && (desc.empty() || r.description.value_or("") == desc);
          if (!match) kept.push_back(r);
        }
        // An unchanged size means nothing matched, so the command returns an error and sends no
        // request.
        if (kept.size() == fw.rules.size()) {
          return base::Errorf("firewall {} has no matching rule", fw.id);
        }
        return startedBy(setFirewallRules(c, ctx, fw.id, std::move(kept)),
                         fmt::format("Rule deleted from firewall {}\n", fw.id));
      },
      .flags = [in](cmd::Command& cmd) { in->flags.add(cmd); },
      .check = [in](const cmd::Args&) { return in->build(); },
  };
}

// The check hook fills this from the rules file, and run then sends the rules unchanged.
struct ReplaceInput {
  std::string path;
  api::List<FirewallRule> rules;
};

Verb<Firewall> replaceRulesVerb(CLI& cli) {
  auto in = std::make_shared<ReplaceInput>();
  return {
      .use = "replace-rules --rules-file <file> <firewall>",
      .help = "Replace all rules of a firewall",
      .run = [in](const base::Context& ctx, CLI& c, const Firewall& fw,
                  const cmd::Args&) -> base::Result<ActionStarted> {
        // in->rules is passed by value here, so the stored list stays intact for the shared input.
        return startedBy(setFirewallRules(c, ctx, fw.id, in->rules),
                         fmt::format("Rules of firewall {} replaced\n", fw.id));
      },
      .flags =
          [in](cmd::Command& cmd) {
            cmd.Flags().String(&in->path, "rules-file", 0, "",
                               "JSON file with rules (use - for stdin, required)");
            cmd.MarkFlagRequired("rules-file");
          },
      // The file is read and checked before the firewall is resolved.
      .check = [in, c = &cli](const cmd::Args&) -> base::Error {
        // A failed read or a failed ReadRules ends the command here, so a bad file never reaches
        // the API.
        base::Result<std::string> data = c->readFileArg(in->path);
        if (!data.ok()) return data.error();
        base::Result<api::List<FirewallRule>> rules = ReadRules(*data);
        if (!rules.ok()) return rules.error();
        in->rules = std::move(*rules);
        return {};
      },
  };
}

}  // namespace

void addFirewallRuleCmds(CLI& c, cmd::Command& group,
                         const std::shared_ptr<KindOf<api::Firewall>>& r) {
  // The three verbs share the firewall record, so each resolves its firewall argument the same
  // way.
  addVerbs<Firewall>(c, group, r, {addRuleVerb(), deleteRuleVerb(), replaceRulesVerb(c)});
}

}  // namespace vyr::cli
