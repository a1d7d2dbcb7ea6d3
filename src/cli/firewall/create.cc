/*
 * Builds the firewall create command. The flag parser fills a shared options struct, and the run
 * callback reads it later. The run optionally loads a rules file, builds the request body and
 * sends one create request, then returns the new firewall's ID.
 */
#include "cli/resource/create.h"

#include <memory>
#include <string>
#include <vector>

#include "cli/firewall/firewall.h"
#include "cli/firewall/rules.h"
#include "cli/resource/call.h"

namespace vyr::cli {

namespace {

struct FirewallCreateOptions {
  std::string name, rulesFile;
};

// An empty rules path leaves body.rules unset, so no rules go out. A given file must be readable
// and pass ReadRules, and either failure ends the run before the create request is sent.
base::Result<Created> runFirewallCreate(const CreateCall& in, const FirewallCreateOptions& o) {
  api::CreateFirewallJSONRequestBody body;
  if (!o.rulesFile.empty()) {
    base::Result<std::string> data = in.cli.readFileArg(o.rulesFile);
    if (!data.ok()) return data.error();
    base::Result<api::List<api::FirewallRule>> rules = ReadRules(*data);
    if (!rules.ok()) return rules.error();
    body.rules = std::move(*rules);
  }
  body.labels = in.labels;
  body.name = o.name;
  auto created = createOne<&Api::CreateFirewallWithResponse>(in.cli, in.ctx, body);
  if (!created.ok()) return created.error();
  return Created{.id = created->id};
}

}  // namespace

cmd::Declaration firewallCreateCmd(CLI& c, const Kind& k) {
  // Both lambdas capture this one struct, so the values the flags parse into it are the ones
  // runFirewallCreate reads.
  auto o = std::make_shared<FirewallCreateOptions>();
  return createCmd(
      c, k,
      {.use = "create --name <name> [--rules-file <file>]",
       .help = "Create a firewall",
       .run = [o](const CreateCall& in) { return runFirewallCreate(in, *o); },
       .flags =
           [o](cmd::Command& cmd) {
             cmd::FlagSet& f = cmd.Flags();
             required(f.String(&o->name, "name", 0, "", "firewall name"));
             f.String(&o->rulesFile, "rules-file", 0, "", "JSON file with rules (use - for stdin)");
           },
       .example = "  vyr firewall create --name web --rules-file rules.json\n"
                  "\n"
                  "rules.json:\n"
                  "  [{\"direction\": \"in\", \"protocol\": \"tcp\", \"port\": \"22\", "
                  "\"source_ips\": [\"0.0.0.0/0\", \"::/0\"]}]"});
}

}  // namespace vyr::cli
