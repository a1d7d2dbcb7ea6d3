#include <memory>
#include <string>
#include <vector>

#include "cli/firewall/firewall.h"
#include "cli/firewall/rules.h"
#include "vyr/output/labels.h"

namespace vyr::cli {

namespace {

struct CreateOptions {
  std::string name, rulesFile;
  std::vector<std::string> labels;
};

base::Error runCreate(CLI& c, const base::Context& ctx, const CreateOptions& o) {
  base::Result<LabelMap> labels = output::ParseLabels(o.labels);
  if (!labels.ok()) return labels.error();
  api::CreateFirewallJSONRequestBody body;
  if (!o.rulesFile.empty()) {
    base::Result<std::string> data = c.readFileArg(o.rulesFile);
    if (!data.ok()) return data.error();
    base::Result<api::List<api::FirewallRule>> rules = ReadRules(*data);
    if (!rules.ok()) return rules.error();
    body.rules = std::move(*rules);
  }
  if (!labels->empty()) body.labels = api::Labels(*labels);
  body.name = o.name;
  auto created = createOne<&Api::CreateFirewallWithResponse>(c, ctx, body);
  if (!created.ok()) return created.error();
  c.printf("Firewall {} created\n", created->id);
  return {};
}

}  // namespace

std::unique_ptr<cmd::Command> firewallCreateCmd(CLI& c) {
  auto cmd = std::make_unique<cmd::Command>("create --name <name> [--rules-file <file>]",
                                            "Create a firewall");
  cmd->args = exactArgs(0);
  cmd->example =
      "  vyr firewall create --name web --rules-file rules.json\n"
      "\n"
      "rules.json:\n"
      "  [{\"direction\": \"in\", \"protocol\": \"tcp\", \"port\": \"22\", \"source_ips\": "
      "[\"0.0.0.0/0\", \"::/0\"]}]";
  auto o = std::make_shared<CreateOptions>();
  cmd::FlagSet& f = cmd->Flags();
  f.String(&o->name, "name", 0, "", "firewall name (required)");
  f.String(&o->rulesFile, "rules-file", 0, "", "JSON file with rules (use - for stdin)");
  f.StringArray(&o->labels, "label", 0, {}, "label key=value (repeatable)");
  c.addWaitFlag(*cmd);
  cmd->MarkFlagRequired("name");
  cmd->run = [cli = &c, o](cmd::Command& self, const cmd::Args&) {
    return runCreate(*cli, self.Context(), *o);
  };
  return cmd;
}

}  // namespace vyr::cli
