/*
 * Builds the nat-gateway command group around one resource record, which holds its table columns,
 * a list call, get by ID, a describe printer, an update binding and a delete call. natGatewayCmd
 * makes that record, hands the group to the record's standard setup, and then adds a create
 * command and a name update. Create parses --network and --name into an options object that the
 * flag binder and the run share. It sends the body and reads the gateway again unless the run was
 * told not to wait. It then reports the private address and any non-empty public one.
 */
#include <fmt/format.h>

#include "cli/groups.h"
#include "cli/resource/call.h"
#include "cli/resource/columns.h"
#include "cli/resource/create.h"
#include "cli/resource/lists.h"
#include "cli/resource/ops.h"
#include "cli/resource/record.h"
#include "vyr/output/describe.h"

namespace vyr::cli {

using api::NatGateway;

namespace {

void describeNatGateway(CLI& c, const NatGateway& n) {
  output::describer d(*c.Out);
  describeHead(d, n, c.Now());
  d.line("Network", "{}", n.network);
  d.line("Private IP", "{}", n.private_ip);
  // An absent public IP prints as an empty value.
  d.line("Public IP", "{}", n.public_ip.value_or(""));
  d.line("Location", "{}", n.location);
  d.labels(n.labels);
}

std::shared_ptr<resource<NatGateway>> natGatewayResource(CLI& c) {
  auto r = newResource<NatGateway>("NAT gateway", "nat-gateway");
  // Only the columns wrapped in output::Shown are marked as shown; labels and created are left
  // unwrapped.
  r->table = tableOf<NatGateway>(
      {output::Shown(idColumn<NatGateway>()), output::Shown(nameColumn<NatGateway>()),
       output::Shown(column("status", &NatGateway::status)),
       output::Shown<NatGateway>(
           {"network", [](const NatGateway& n) { return output::i64(n.network); }}),
       output::Shown(column("private_ip", &NatGateway::private_ip)),
       output::Shown<NatGateway>(
           {"public_ip", [](const NatGateway& n) { return n.public_ip.value_or(""); }}),
       output::Shown(column("location", &NatGateway::location)), labelsColumn<NatGateway>(),
       createdColumn<NatGateway>(), output::Shown(ageColumn<NatGateway>(c.Now()))});
  r->list = listOp<&Api::ListNatGatewaysWithResponse>();
  r->get = getByID<&Api::GetNatGatewayWithResponse>(*r);
  r->describe = describeNatGateway;
  // The UpdateFn that bindUpdate returns is not kept here; the name update in natGatewayCmd is
  // built from its own updateOp.
  bindUpdate<&Api::UpdateNatGatewayWithResponse>(*r);
  r->del = deleteOp<&Api::DeleteNatGatewayWithResponse>();
  return r;
}

struct CreateNatGatewayOptions {
  std::string network, name;
};

base::Result<Created> runCreateNatGateway(const CreateCall& in, const CreateNatGatewayOptions& o) {
  api::CreateNatGatewayJSONRequestBody body;
  body.labels = in.labels;
  // An empty --name leaves body.name unset, which leaves the choice of name to the API.
  if (!o.name.empty()) body.name = o.name;
  // The network goes as typed, a name or an ID: the API resolves it.
  body.network = o.network;
  auto created = createOne<&Api::CreateNatGatewayWithResponse>(in.cli, in.ctx, body);
  if (!created.ok()) return created.error();
  NatGateway nat = std::move(*created);
  // After the wait the addresses are known; a failed read keeps the create reply.
  if (!in.cli.noWait) {
    nat = reread<&Api::GetNatGatewayWithResponse>(in.cli, in.ctx, std::move(nat));
  }
  Created made{.id = nat.id, .details = fmt::format("Private IP: {}\n", nat.private_ip)};
  // The public line is added only for an address that is present and non-empty: with both set,
  // details holds two lines, Private IP then Public IP.
  if (nat.public_ip && !nat.public_ip->empty()) {
    made.details += fmt::format("Public IP: {}\n", *nat.public_ip);
  }
  return made;
}

CreateRow createNatGateway() {
  // Both lambdas capture the same options object, so the values the flags write are the ones the
  // run reads.
  auto o = std::make_shared<CreateNatGatewayOptions>();
  return {
      .use = "create --network <network> [--name <name>]",
      .help = "Create a NAT gateway for a network",
      .run = [o](const CreateCall& in) { return runCreateNatGateway(in, *o); },
      .flags =
          [o](cmd::Command& cmd) {
            cmd::FlagSet& f = cmd.Flags();
            required(f.String(&o->network, "network", 0, "", "network name or ID"));
            f.String(&o->name, "name", 0, "", "name (default: derived from the network)");
          },
      .longDesc =
          "Create a NAT gateway for a network.\n\nA network has at most one NAT gateway. It "
          "takes the network's first host as the\ndefault gateway: servers without public IPs "
          "in the network reach the internet\nfrom the NAT gateway's public IPv4.",
      .example = "  vyr nat-gateway create --network backend --name backend-nat",
  };
}

}  // namespace

void natGatewayCmd(CLI& c, cmd::Command& group) {
  groupCmd(group);
  auto r = natGatewayResource(c);
  r->standard(c, group);
  group.AddCommand(createCmd(c, *r, createNatGateway()));
  group.AddCommand(
      r->updateNameCmd(c, "Update a NAT gateway", updateOp<&Api::UpdateNatGatewayWithResponse>()));
}

}  // namespace vyr::cli
