// apply-to-resource and remove-from-resource: one target, a server or a label selector.
#include <memory>
#include <string>
#include <utility>

#include "cli/firewall/firewall.h"
#include "cli/resource/action_call.h"
#include "cli/resource/call.h"
#include "cli/resource/kind.h"
#include "cli/resource/verbs.h"
#include "cli/server/targets.h"
#include "vyr/base/errors.h"
#include "vyr/base/strings.h"

namespace vyr::cli {

using api::Firewall;

namespace {

// One instance is shared by the flags, check, prepare and run of a verb; check and prepare fill in
// target and text.
struct ApplyInput {
  std::string type, server, selector;
  api::FirewallTarget target;
  std::string text;  // the target in the confirmation
};

// The flag checks, and the selector target, before anything is resolved.
base::Error checkTarget(ApplyInput& in) {
  // The type must match exactly, and exactly one of --server and --label-selector must be given
  // for it.
  if (in.type == api::FirewallTargetType::kServer) {
    if (in.server.empty() || !in.selector.empty()) {
      return base::usageError("--type server needs --server (and no --label-selector)");
    }
    return {};
  }
  if (in.type == api::FirewallTargetType::kLabelSelector) {
    if (in.selector.empty() || !in.server.empty()) {
      return base::usageError("--type label_selector needs --label-selector (and no --server)");
    }
    // A selector target needs no API call, so it is set here during the flag check.
    return setSelectorTarget(in, in.selector);
  }
  // Any other type, such as "Server", is rejected with the list of valid choices.
  return base::usageErrorf("invalid --type {} (use {})", base::Quote(in.type),
                           base::JoinChoices(api::FirewallTargetType::kValues));
}

// A server target is resolved before the firewall, so that its error comes first.
base::Error resolveServer(const base::Context& ctx, CLI& c, ApplyInput& in) {
  // Label-selector targets were already set by checkTarget, so nothing is resolved for them here.
  if (in.type != api::FirewallTargetType::kServer) return {};
  return setServerTarget(ctx, c, in.server, in);
}

base::Result<ActionStarted> send(const base::Context& ctx, CLI& c, const Firewall& fw,
                                 const ApplyInput& in, bool apply) {
  // Each request carries a single-element target list.
  api::List<api::FirewallTarget> targets = {in.target};
  if (apply) {
    api::ApplyFirewallJSONRequestBody body;
    body.apply_to = std::move(targets);
    // The message names the firewall ID and the target text prepared earlier.
    return startedBy(startAction<&Api::ApplyFirewallWithResponse>(c, ctx, fw.id, body),
                     fmt::format("Firewall {} applied to {}\n", fw.id, in.text));
  }
  api::RemoveFirewallJSONRequestBody body;
  body.remove_from = std::move(targets);
  // The remove path uses its own body and endpoint but the same target list.
  return startedBy(startAction<&Api::RemoveFirewallWithResponse>(c, ctx, fw.id, body),
                   fmt::format("Firewall {} removed from {}\n", fw.id, in.text));
}

}  // namespace

// apply selects the command word, the help text and the endpoint, so one builder serves both
// commands.
void addFirewallApplyCmd(CLI& c, cmd::Command& group,
                         const std::shared_ptr<KindOf<api::Firewall>>& r, bool apply) {
  auto in = std::make_shared<ApplyInput>();
  std::string word = apply ? "apply-to-resource" : "remove-from-resource";
  Verb<Firewall> v{
      .use = word +
             " --type server|label_selector (--server <server> | --label-selector <selector>) "
             "<firewall>",
      .help = apply ? "Apply a firewall to a server or a label selector"
                    : "Remove a firewall from a server or a label selector",
      .run = [in, apply](const base::Context& ctx, CLI& cli, const Firewall& fw,
                         const cmd::Args&) { return send(ctx, cli, fw, *in, apply); },
      .flags =
          [in](cmd::Command& cmd) {
            cmd::FlagSet& f = cmd.Flags();
            // --type is marked required.
            required(
                f.String(&in->type, "type", 0, "",
                         "resource type: " + base::JoinChoices(api::FirewallTargetType::kValues)));
            f.String(&in->server, "server", 0, "", "server name or ID (with --type server)");
            // --label-selector also has the short form -l.
            f.String(&in->selector, "label-selector", 'l', "",
                     "label selector (with --type label_selector)");
          },
      .check = [in](const cmd::Args&) { return checkTarget(*in); },
      .prepare = [in](const base::Context& ctx, CLI& cli,
                      const cmd::Args&) { return resolveServer(ctx, cli, *in); },
  };
  // The verb is registered on the firewall resource through addVerbs, like the other resource
  // verbs.
  addVerbs<Firewall>(c, group, r, {std::move(v)});
}

}  // namespace vyr::cli
