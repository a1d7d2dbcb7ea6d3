/*
 * Builds the floating IP command group from one record bound to the floating IP API calls. The
 * record is shared by the standard commands, create, update and the assign, unassign and
 * reverse-DNS verbs, so they all resolve their arguments the same way. Create checks its options
 * in a check step, resolves an optional server and sends one create request. It then rereads the
 * IP so it can report the address.
 */
#include <fmt/format.h>

#include <string_view>

#include "cli/groups.h"
#include "cli/resource/address_ref.h"
#include "cli/resource/call.h"
#include "cli/resource/columns.h"
#include "cli/resource/create.h"
#include "cli/resource/lists.h"
#include "cli/resource/ops.h"
#include "cli/resource/rdns.h"
#include "cli/resource/record.h"
#include "cli/resource/verbs.h"
#include "cli/server/assign_verbs.h"
#include "cli/server/server.h"
#include "vyr/base/errors.h"
#include "vyr/base/strings.h"
#include "vyr/output/describe.h"

namespace vyr::cli {

using api::FloatingIp;

namespace {

// Every field gets a line, with empty text for an absent DNS entry, so the layout is the same for
// every IP. Protection and labels come last.
void describeFloatingIP(CLI& c, const FloatingIp& f) {
  output::describer d(*c.Out);
  d.line("ID", "{}", f.id);
  d.line("Type", "{}", f.type.str());
  d.line("Name", "{}", f.name);
  d.line("Description", "{}", f.description);
  d.line("Created", "{}", output::Time(f.created, c.Now()));
  d.line("IP", "{}", addressOf(f));
  d.line("Blocked", "{}", yesNo(f.blocked));
  d.line("Location", "{}", f.location);
  d.line("Server", "{}", assignedServer(f.server));
  d.line("DNS", "{}", f.dns_ptr.value_or(""));
  describeProtection(d, f.protection.delete_);
  d.labels(f.labels);
}

std::shared_ptr<resource<FloatingIp>> floatingIPResource(CLI& c) {
  auto r = newResource<FloatingIp>("floating IP", "floating-ip");
  r->table = tableOf<FloatingIp>(
      {output::Shown(idColumn<FloatingIp>()),
       output::Shown(column("type", &FloatingIp::type)),
       output::Shown(nameColumn<FloatingIp>()),
       output::Shown(column("description", &FloatingIp::description)),
       output::Shown<FloatingIp>({"ip", addressOf<FloatingIp>}),
       output::Shown(column("location", &FloatingIp::location)),
       output::Shown<FloatingIp>(
           {"server", [](const FloatingIp& f) { return f.server ? output::i64(*f.server) : ""; }}),
       output::Shown<FloatingIp>(
           {"dns", [](const FloatingIp& f) { return f.dns_ptr.value_or(""); }}),
       {"blocked", [](const FloatingIp& f) { return yesNo(f.blocked); }},
       protectionColumn<FloatingIp>(),
       labelsColumn<FloatingIp>(),
       createdColumn<FloatingIp>(),
       output::Shown(ageColumn<FloatingIp>(c.Now()))});
  r->list = listOp<&Api::ListFloatingIpsWithResponse>();
  r->get = getByNameOrAddress<&Api::GetFloatingIpWithResponse>(*r);
  r->describe = describeFloatingIP;
  bindUpdate<&Api::UpdateFloatingIpWithResponse>(*r);
  r->del = deleteOp<&Api::DeleteFloatingIpWithResponse>();
  return r;
}

using FloatingType = api::CreateFloatingIpJSONBodyType;

struct CreateFloatingIPOptions {
  std::string type, name, description, location, server;
};

// This runs before create. The type must be one of the body type's named values, and at least one
// of location or server must be given; both together are allowed.
base::Error checkCreateFloatingIP(const CreateFloatingIPOptions& o) {
  if (!FloatingType::Named(o.type)) {
    return base::usageErrorf("invalid --type {} (use {})", base::Quote(o.type),
                             base::JoinChoices(FloatingType::kValues));
  }
  if (o.location.empty() && o.server.empty()) {
    return base::usageError("pass --location or --server");
  }
  return {};
}

base::Result<Created> runCreateFloatingIP(const CreateCall& in, const CreateFloatingIPOptions& o) {
  api::CreateFloatingIpJSONRequestBody body;
  // The server is resolved before the create request, so a failed lookup sends nothing.
  base::Result<std::optional<int64_t>> server = optionalServerID(in.cli, in.ctx, o.server);
  if (!server.ok()) return server.error();
  body.server = *server;
  // Optional fields are set only when their flag is non-empty, so empty flags stay out of the
  // body. Type and labels are always set.
  if (!o.description.empty()) body.description = o.description;
  body.labels = in.labels;
  if (!o.location.empty()) body.location = o.location;
  if (!o.name.empty()) body.name = o.name;
  body.type = o.type;
  auto created = createOne<&Api::CreateFloatingIpWithResponse>(in.cli, in.ctx, body);
  if (!created.ok()) return created.error();
  // Read again, also without waiting: the address may have been given meanwhile. A failed
  // read keeps the create reply.
  FloatingIp ip = reread<&Api::GetFloatingIpWithResponse>(in.cli, in.ctx, std::move(*created));
  Created made{.id = ip.id};
  // No details line is added when the address is still empty after the reread.
  if (!addressOf(ip).empty()) {
    // The type, with any leading "ip" removed, names the family. For a type such as "ipv6", the
    // line reads "IPv6: <address>".
    std::string_view family = ip.type.str();
    if (family.starts_with("ip")) family.remove_prefix(2);
    made.details = fmt::format("IP{}: {}\n", family, addressOf(ip));
  }
  return made;
}

CreateRow createFloatingIP() {
  // The flags, check and run lambdas share this struct, so parsed values reach the check and then
  // the run.
  auto o = std::make_shared<CreateFloatingIPOptions>();
  return {
      .use = "create --type " + base::Join(FloatingType::kValues, "|") +
             " (--location <location> | --server <server>) [options]",
      .help = "Create a floating IP",
      .run = [o](const CreateCall& in) { return runCreateFloatingIP(in, *o); },
      .flags =
          [o](cmd::Command& cmd) {
            cmd::FlagSet& f = cmd.Flags();
            required(f.String(&o->type, "type", 0, "", base::JoinChoices(FloatingType::kValues)));
            f.String(&o->name, "name", 0, "", "name");
            f.String(&o->description, "description", 0, "", "description");
            f.String(&o->location, "location", 0, "",
                     "location (required unless --server is given)");
            f.String(&o->server, "server", 0, "", "assign to this server (name or ID)");
          },
      .check = [o] { return checkCreateFloatingIP(*o); },
  };
}

struct UpdateOptions {
  std::string name, description;
};

std::unique_ptr<cmd::Command> updateCmd(CLI& c, std::shared_ptr<resource<FloatingIp>> r) {
  auto cmd = std::make_unique<cmd::Command>(
      "update [--name <name>] [--description <text>] <floating-ip>", "Update a floating IP");
  cmd->args = exactArgs(1);
  cmd->complete = r->completeNames(c);
  auto o = std::make_shared<UpdateOptions>();
  cmd->Flags().String(&o->name, "name", 0, "", "new name");
  // The flag handle is kept so run can tell a given but empty description from an absent one by
  // the changed bit.
  cmd::Flag* given = &cmd->Flags().String(&o->description, "description", 0, "", "new description");
  cmd->run = [cli = &c, r, o, given](cmd::Command& self, const cmd::Args& args) -> base::Error {
    // An empty name is no change; a given description is sent even when empty.
    bool description = given->changed;
    // With neither change there is nothing to send. This usage error comes before any lookup or
    // request.
    if (o->name.empty() && !description) {
      return base::usageError("nothing to update: pass --name or --description");
    }
    base::Result<FloatingIp> ip = r->lookup(self.Context(), *cli, args[0]);
    if (!ip.ok()) return ip.error();
    api::UpdateFloatingIpJSONRequestBody body;
    if (description) body.description = o->description;
    if (!o->name.empty()) body.name = o->name;
    // The body carries only the fields being changed. The reply is used only to detect failure.
    auto sent = request<&Api::UpdateFloatingIpWithResponse>(*cli, self.Context(), ip->id, body);
    if (!sent.ok()) return sent.error();
    cli->printf("Floating IP {} updated\n", ip->id);
    return {};
  };
  return cmd;
}

}  // namespace

void floatingIPCmd(CLI& c, cmd::Command& group) {
  groupCmd(group);
  auto r = floatingIPResource(c);
  r->standard(c, group);
  group.AddCommand(createCmd(c, *r, createFloatingIP()));
  auto assign =
      assignVerb<&Api::AssignFloatingIpWithResponse>(*r, "Assign a floating IP to a server");
  auto unassign = unassignVerb<&Api::UnassignFloatingIpWithResponse>(*r, "Unassign a floating IP");
  Verb<FloatingIp> setRDNS = rdnsVerb<&Api::ChangeFloatingIpDnsPtrWithResponse>(
      *r,
      {.help = "Set the reverse DNS entry of a floating IP", .resetHelp = "reset the PTR record"});
  // The three verbs are added on the same record as the standard commands, so they take the same
  // floating IP arguments.
  addVerbs<FloatingIp>(c, group, r, {std::move(assign), std::move(unassign), std::move(setRDNS)});
  group.AddCommand(updateCmd(c, r));
}

}  // namespace vyr::cli
