#include <fmt/format.h>

#include "cli/resource/address_ref.h"
#include "cli/resource/resource.h"
#include "cli/server/assign_verbs.h"
#include "cli/server/server.h"
#include "vyr/base/errors.h"
#include "vyr/cli/groups.h"
#include "vyr/output/describe.h"

namespace vyr::cli {

using api::ElasticIp;

namespace {

void describeElasticIP(CLI& c, const ElasticIp& e) {
  output::describer d(*c.Out);
  describeHead(d, e, c.Now());
  d.line("IP", "{}", addressOf(e));
  d.line("Location", "{}", e.location);
  d.line("Server", "{}", assignedServer(e.server));
  describeProtection(d, e.protection.delete_);
  d.labels(e.labels);
}

std::shared_ptr<resource<ElasticIp>> elasticIPResource(CLI& c) {
  auto r = newResource<ElasticIp>("Elastic IP", "elastic-ip");
  r->table = tableOf<ElasticIp>(
      {"id", "name", "ip", "server", "location", "age"},
      {idColumn<ElasticIp>(),
       nameColumn<ElasticIp>(),
       {"ip", addressOf<ElasticIp>},
       {"server", [](const ElasticIp& e) { return e.server ? output::i64(*e.server) : ""; }},
       column("location", &ElasticIp::location),
       protectionColumn<ElasticIp>(),
       labelsColumn<ElasticIp>(),
       createdColumn<ElasticIp>(),
       ageColumn<ElasticIp>(c.Now())});
  r->list = listOp<&Api::ListElasticIpsWithResponse>();
  r->get = getByNameOrAddress<&Api::GetElasticIpWithResponse>(*r);
  r->describe = describeElasticIP;
  bindUpdate<&Api::UpdateElasticIpWithResponse>(*r);
  r->del = deleteOp<&Api::DeleteElasticIpWithResponse>();
  return r;
}

struct CreateElasticIPOptions {
  std::string name, location, server;
  std::vector<std::string> labels;
};

base::Error runCreateElasticIP(CLI& c, const base::Context& ctx, const CreateElasticIPOptions& o) {
  if (o.location.empty() && o.server.empty()) {
    return base::usageError("pass --location or --server");
  }
  base::Result<api::Labels> labels = parseLabelFlags(o.labels);
  if (!labels.ok()) return labels.error();
  api::CreateElasticIpJSONRequestBody body;
  base::Result<std::optional<int64_t>> server = optionalServerID(c, ctx, o.server);
  if (!server.ok()) return server.error();
  body.server = *server;
  body.labels = std::move(*labels);
  if (!o.location.empty()) body.location = o.location;
  if (!o.name.empty()) body.name = o.name;
  auto created = createOne<&Api::CreateElasticIpWithResponse>(c, ctx, body);
  if (!created.ok()) return created.error();
  // Read again, also without waiting; a failed read keeps the create reply.
  ElasticIp ip = reread<&Api::GetElasticIpWithResponse>(c, ctx, std::move(*created));
  c.printf("Elastic IP {} created\n", ip.id);
  if (!addressOf(ip).empty()) c.printf("IPv4: {}\n", addressOf(ip));
  return {};
}

std::unique_ptr<cmd::Command> createElasticIPCmd(CLI& c) {
  auto cmd = std::make_unique<cmd::Command>(
      "create (--location <location> | --server <server>) [options]", "Create an Elastic IP");
  cmd->longDesc =
      "Create an Elastic IP.\n\nAn Elastic IP gives a server without public IPs a public IPv4 "
      "of its own. The\nserver's network must have a NAT gateway.";
  cmd->example = "  vyr elastic-ip create --name app-ip --server app-1";
  cmd->args = exactArgs(0);
  auto o = std::make_shared<CreateElasticIPOptions>();
  cmd::FlagSet& f = cmd->Flags();
  f.String(&o->name, "name", 0, "", "name");
  f.String(&o->location, "location", 0, "", "location (required unless --server is given)");
  f.String(&o->server, "server", 0, "", "assign to this server (name or ID)");
  addLabelFlag(*cmd, &o->labels);
  c.addWaitFlag(*cmd);
  cmd->run = [cli = &c, o](cmd::Command& self, const cmd::Args&) {
    return runCreateElasticIP(*cli, self.Context(), *o);
  };
  return cmd;
}

}  // namespace

void elasticIPCmd(CLI& c, cmd::Command& group) {
  groupCmd(group);
  auto r = elasticIPResource(c);
  r->standard(c, group);
  group.AddCommand(createElasticIPCmd(c));
  addVerbs<ElasticIp>(
      c, group, r,
      {assignVerb<&Api::AssignElasticIpWithResponse>(
           *r, "Assign an Elastic IP to a server without public IPs"),
       unassignVerb<&Api::UnassignElasticIpWithResponse>(*r, "Unassign an Elastic IP")});
  group.AddCommand(
      r->updateNameCmd(c, "Update an Elastic IP", updateOp<&Api::UpdateElasticIpWithResponse>()));
}

}  // namespace vyr::cli
