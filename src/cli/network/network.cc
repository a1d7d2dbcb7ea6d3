// The network group: private networks, their creation and renaming; deleting one starts an
// action that the generic delete waits for.
#include <memory>
#include <string>
#include <vector>

#include "cli/groups.h"
#include "cli/resource/call.h"
#include "cli/resource/columns.h"
#include "cli/resource/create.h"
#include "cli/resource/lists.h"
#include "cli/resource/ops.h"
#include "cli/resource/record.h"
#include "vyr/cli/helpers.h"
#include "vyr/output/describe.h"

namespace vyr::cli {

using api::Network;

namespace {

// Builds the list table; status, gateway, nat_gateway, protection, labels and created are the
// columns not wrapped in output::Shown.
std::shared_ptr<output::Table<Network>> networkTable(TimePoint now) {
  using Col = output::Column<Network>;
  return tableOf<Network>({
      output::Shown(idColumn<Network>()),
      output::Shown(nameColumn<Network>()),
      output::Shown(column("ip_range", &Network::ip_range)),
      output::Shown(column("location", &Network::location)),
      column("status", &Network::status),
      column("gateway", &Network::gateway),
      Col{"nat_gateway",
          [](const Network& n) {
            // A network with no NAT gateway gets an empty cell; otherwise the cell holds the
            // gateway's ID as integer text.
            return n.nat_gateway ? output::i64(*n.nat_gateway) : std::string();
          }},
      output::Shown(
          Col{"servers", [](const Network& n) { return plural(std::ssize(n.servers), "server"); }}),
      protectionColumn<Network>(),
      labelsColumn<Network>(),
      createdColumn<Network>(),
      output::Shown(ageColumn<Network>(now)),
  });
}

void describeNetwork(CLI& c, const Network& n) {
  output::describer d(*c.Out);
  describeHead(d, n, c.Now());
  d.line("IP Range", "{}", n.ip_range);
  d.line("Gateway", "{}", n.gateway);
  // Unlike the table, describe writes a placeholder text when no NAT gateway is set.
  if (n.nat_gateway) {
    d.line("NAT Gateway", "{}", *n.nat_gateway);
  } else {
    d.line("NAT Gateway", "No NAT gateway");
  }
  d.line("Location", "{}", n.location);
  // d.list is given No servers as its text for an empty list; otherwise each attached server
  // prints its ID and, under it, its address, which is empty when absent.
  d.list("Servers", "No servers", n.servers, [&](const api::NetworkServer& s) {
    d.line("- Server ID", "{}", s.server);
    d.line("  IP", "{}", s.ip.value_or(""));
  });
  // Only the delete protection flag is shown.
  describeProtection(d, n.protection.delete_);
  d.labels(n.labels);
}

struct CreateNetworkOptions {
  std::string name, ipRange, location;
};

CreateRow createNetwork() {
  // The options object is shared by the flag binder and the run lambda, so the run sees the parsed
  // flag values.
  auto o = std::make_shared<CreateNetworkOptions>();
  return {
      .use = "create --name <name> --ip-range <cidr> --location <location>",
      .help = "Create a private network",
      .run = [o](const CreateCall& in) -> base::Result<Created> {
        api::CreateNetworkJSONRequestBody body;
        // The range goes as typed: the API judges it.
        body.ip_range = o->ipRange;
        body.labels = in.labels;
        body.location = o->location;
        body.name = o->name;
        auto created = createOne<&Api::CreateNetworkWithResponse>(in.cli, in.ctx, body);
        // A create error is returned unchanged; success reports only the new ID, with no details
        // text.
        if (!created.ok()) return created.error();
        return Created{.id = created->id};
      },
      .flags =
          [o](cmd::Command& cmd) {
            cmd::FlagSet& f = cmd.Flags();
            required(f.String(&o->name, "name", 0, "", "network name"));
            // All three flags are required; the /16 to /28 bound appears only in the help text
            // here.
            required(f.String(&o->ipRange, "ip-range", 0, "", "private IPv4 range, /16 to /28"));
            required(f.String(&o->location, "location", 0, "", "location"));
          },
      .example = "  vyr network create --name backend --ip-range 10.0.0.0/16 --location lok3",
  };
}

}  // namespace

void networkCmd(CLI& c, cmd::Command& group) {
  groupCmd(group);
  auto r = newResource<Network>("network", "network");
  r->table = networkTable(c.Now());
  r->list = listOp<&Api::ListNetworksWithResponse>();
  r->get = getByID<&Api::GetNetworkWithResponse>(*r);
  r->describe = describeNetwork;
  // The update binding is kept here and reused by the name-update command below.
  UpdateFn update = bindUpdate<&Api::UpdateNetworkWithResponse>(*r);
  r->del = deleteOp<&Api::DeleteNetworkWithResponse>();
  // The standard commands are attached before create and the name update are added to the group.
  r->standard(c, group);
  group.AddCommand(createCmd(c, *r, createNetwork()));
  group.AddCommand(r->updateNameCmd(c, "Update a network", update));
}

}  // namespace vyr::cli
