/*
 * Builds the elastic-ip group: the standard resource commands, create, assign, unassign and an
 * update-name command. elasticIPResource binds the table, list, name-or-address get, describer,
 * update and delete on one resource object, which every later command is given. createElasticIP
 * keeps its flag values in a shared options object read by both its check and its run.
 */
#include <fmt/format.h>

#include "cli/groups.h"
#include "cli/resource/address_ref.h"
#include "cli/resource/call.h"
#include "cli/resource/columns.h"
#include "cli/resource/create.h"
#include "cli/resource/lists.h"
#include "cli/resource/ops.h"
#include "cli/resource/record.h"
#include "cli/resource/verbs.h"
#include "cli/server/assign_verbs.h"
#include "cli/server/server.h"
#include "vyr/base/errors.h"
#include "vyr/output/describe.h"

namespace vyr::cli {

using api::ElasticIp;

namespace {

void describeElasticIP(CLI& c, const ElasticIp& e) {
  output::describer d(*c.Out);
  // The head lines get the current time from c.Now(), which they are handed alongside the record.
  describeHead(d, e, c.Now());
  d.line("IP", "{}", addressOf(e));
  d.line("Location", "{}", e.location);
  // The optional server member is passed to assignedServer for display.
  d.line("Server", "{}", assignedServer(e.server));
  describeProtection(d, e.protection.delete_);
  d.labels(e.labels);
}

std::shared_ptr<resource<ElasticIp>> elasticIPResource(CLI& c) {
  auto r = newResource<ElasticIp>("Elastic IP", "elastic-ip");
  r->table = tableOf<ElasticIp>(
      {output::Shown(idColumn<ElasticIp>()), output::Shown(nameColumn<ElasticIp>()),
       output::Shown<ElasticIp>({"ip", addressOf<ElasticIp>}),
       output::Shown<ElasticIp>(
           {"server", [](const ElasticIp& e) { return e.server ? output::i64(*e.server) : ""; }}),
       output::Shown(column("location", &ElasticIp::location)), protectionColumn<ElasticIp>(),
       labelsColumn<ElasticIp>(), createdColumn<ElasticIp>(),
       output::Shown(ageColumn<ElasticIp>(c.Now()))});
  r->list = listOp<&Api::ListElasticIpsWithResponse>();
  // get is built from the resource itself, so it can resolve a name or an address.
  r->get = getByNameOrAddress<&Api::GetElasticIpWithResponse>(*r);
  r->describe = describeElasticIP;
  bindUpdate<&Api::UpdateElasticIpWithResponse>(*r);
  r->del = deleteOp<&Api::DeleteElasticIpWithResponse>();
  return r;
}

struct CreateElasticIPOptions {
  std::string name, location, server;
};

base::Result<Created> runCreateElasticIP(const CreateCall& in, const CreateElasticIPOptions& o) {
  api::CreateElasticIpJSONRequestBody body;
  // The server is resolved before anything is sent, so a bad server name fails without creating an
  // IP.
  base::Result<std::optional<int64_t>> server = optionalServerID(in.cli, in.ctx, o.server);
  if (!server.ok()) return server.error();
  body.server = *server;
  body.labels = in.labels;
  // Location and name are set only when given, so empty flags leave those body fields unset.
  if (!o.location.empty()) body.location = o.location;
  if (!o.name.empty()) body.name = o.name;
  auto created = createOne<&Api::CreateElasticIpWithResponse>(in.cli, in.ctx, body);
  if (!created.ok()) return created.error();
  // Read again, also without waiting; a failed read keeps the create reply.
  ElasticIp ip = reread<&Api::GetElasticIpWithResponse>(in.cli, in.ctx, std::move(*created));
  Created made{.id = ip.id};
  // The IPv4 detail line is added only when the re-read record has an address.
  if (!addressOf(ip).empty()) made.details = fmt::format("IPv4: {}\n", addressOf(ip));
  return made;
}

CreateRow createElasticIP() {
  auto o = std::make_shared<CreateElasticIPOptions>();
  return {
      .use = "create (--location <location> | --server <server>) [options]",
      .help = "Create an Elastic IP",
      .run = [o](const CreateCall& in) { return runCreateElasticIP(in, *o); },
      .flags =
          [o](cmd::Command& cmd) {
            cmd::FlagSet& f = cmd.Flags();
            f.String(&o->name, "name", 0, "", "name");
            f.String(&o->location, "location", 0, "",
                     "location (required unless --server is given)");
            f.String(&o->server, "server", 0, "", "assign to this server (name or ID)");
          },
      .check = [o]() -> base::Error {
        // At least one of --location and --server is required; giving both passes this check.
        if (o->location.empty() && o->server.empty()) {
          return base::usageError("pass --location or --server");
        }
        return {};
      },
      .longDesc =
          "Create an Elastic IP.\n\nAn Elastic IP gives a server without public IPs a "
          "public IPv4 of its own. The\nserver's network must have a NAT gateway.",
      .example = "  vyr elastic-ip create --name app-ip --server app-1",
  };
}

}  // namespace

void elasticIPCmd(CLI& c, cmd::Command& group) {
  groupCmd(group);
  auto r = elasticIPResource(c);
  r->standard(c, group);
  group.AddCommand(createCmd(c, *r, createElasticIP()));
  // Assign and unassign are registered as verbs on the same resource.
  addVerbs<ElasticIp>(
      c, group, r,
      {assignVerb<&Api::AssignElasticIpWithResponse>(
           *r, "Assign an Elastic IP to a server without public IPs"),
       unassignVerb<&Api::UnassignElasticIpWithResponse>(*r, "Unassign an Elastic IP")});
  // The update-name command is given its own update operation.
  group.AddCommand(
      r->updateNameCmd(c, "Update an Elastic IP", updateOp<&Api::UpdateElasticIpWithResponse>()));
}

}  // namespace vyr::cli
