// The network group: private networks, their creation and renaming; deleting one starts an
// action that the generic delete waits for.
#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "cli/resource/resource.h"
#include "vyr/base/errors.h"
#include "vyr/cli/groups.h"
#include "vyr/output/describe.h"
#include "vyr/output/labels.h"

namespace vyr::cli {

using api::Network;

namespace {

// "1 server", else "<n> servers".
std::string serverCount(size_t n) { return n == 1 ? "1 server" : fmt::format("{} servers", n); }

std::shared_ptr<output::Table<Network>> networkTable(TimePoint now) {
  using Col = output::Column<Network>;
  return tableOf<Network>(
      {"id", "name", "ip_range", "location", "servers", "age"},
      {
          idColumn<Network>(),
          nameColumn<Network>(),
          column("ip_range", &Network::ip_range),
          column("location", &Network::location),
          column("status", &Network::status),
          column("gateway", &Network::gateway),
          Col{"nat_gateway",
              [](const Network& n) {
                return n.nat_gateway ? output::i64(*n.nat_gateway) : std::string();
              }},
          Col{"servers", [](const Network& n) { return serverCount(n.servers.size()); }},
          protectionColumn<Network>(),
          labelsColumn<Network>(),
          createdColumn<Network>(),
          ageColumn<Network>(now),
      });
}

void describeNetwork(CLI& c, const Network& n) {
  output::describer d(*c.Out);
  describeHead(d, n, c.Now());
  d.line("IP Range", "{}", n.ip_range);
  d.line("Gateway", "{}", n.gateway);
  if (n.nat_gateway) {
    d.line("NAT Gateway", "{}", *n.nat_gateway);
  } else {
    d.line("NAT Gateway", "No NAT gateway");
  }
  d.line("Location", "{}", n.location);
  d.list("Servers", "No servers", n.servers, [&](const api::NetworkServer& s) {
    d.line("- Server ID", "{}", s.server);
    d.line("  IP", "{}", s.ip.value_or(""));
  });
  describeProtection(d, n.protection.delete_);
  d.labels(n.labels);
}

struct CreateNetworkOptions {
  std::string name, ipRange, location;
  std::vector<std::string> labels;
};

base::Error runCreateNetwork(CLI& c, const base::Context& ctx, const CreateNetworkOptions& o) {
  base::Result<LabelMap> labels = output::ParseLabels(o.labels);
  if (!labels.ok()) return labels.error();
  api::CreateNetworkJSONRequestBody body;
  // The range goes as typed: the API judges it.
  body.ip_range = o.ipRange;
  if (!labels->empty()) body.labels = api::Labels(*labels);
  body.location = o.location;
  body.name = o.name;
  auto created = createOne<&Api::CreateNetworkWithResponse>(c, ctx, body);
  if (!created.ok()) return created.error();
  c.printf("Network {} created\n", created->id);
  return {};
}

std::unique_ptr<cmd::Command> createNetworkCmd(CLI& c) {
  auto cmd = std::make_unique<cmd::Command>(
      "create --name <name> --ip-range <cidr> --location <location>", "Create a private network");
  cmd->args = exactArgs(0);
  cmd->example = "  vyr network create --name backend --ip-range 10.0.0.0/16 --location lok3";
  auto o = std::make_shared<CreateNetworkOptions>();
  cmd::FlagSet& f = cmd->Flags();
  f.String(&o->name, "name", 0, "", "network name (required)");
  f.String(&o->ipRange, "ip-range", 0, "", "private IPv4 range, /16 to /28 (required)");
  f.String(&o->location, "location", 0, "", "location (required)");
  f.StringArray(&o->labels, "label", 0, {}, "label key=value (repeatable)");
  c.addWaitFlag(*cmd);
  for (const char* name : {"name", "ip-range", "location"}) cmd->MarkFlagRequired(name);
  cmd->run = [cli = &c, o](cmd::Command& self, const cmd::Args&) {
    return runCreateNetwork(*cli, self.Context(), *o);
  };
  return cmd;
}

}  // namespace

void networkCmd(CLI& c, cmd::Command& group) {
  groupCmd(group);
  auto r = newResource<Network>("network", "network");
  r->table = networkTable(c.Now());
  r->list = listOp<&Api::ListNetworksWithResponse>();
  r->get = getByID<&Api::GetNetworkWithResponse>(*r);
  r->describe = describeNetwork;
  UpdateFn update = bindUpdate<&Api::UpdateNetworkWithResponse>(*r);
  r->del = deleteOp<&Api::DeleteNetworkWithResponse>();
  r->standard(c, group);
  group.AddCommand(createNetworkCmd(c));
  group.AddCommand(r->updateNameCmd(c, "Update a network", update));
}

}  // namespace vyr::cli
