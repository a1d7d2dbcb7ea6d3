// server create and server update.
#include "cli/resource/create.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/output_flag.h"
#include "cli/resource/call.h"
#include "cli/resource/kind.h"
#include "cli/resource/ops.h"
#include "cli/server/server_cmds.h"
#include "vyr/base/errors.h"
#include "vyr/base/io.h"
#include "vyr/base/utf8.h"
#include "vyr/cli/helpers.h"
#include "vyr/output/structured.h"

namespace vyr::cli {

namespace {

struct ServerCreateOptions {
  std::string name;
  std::string type;
  std::string image;
  std::string location;
  std::vector<std::string> sshKeys;
  std::string userDataFile;
  std::vector<std::string> networks;
  std::string placementGroup;
  std::vector<std::string> firewalls;
  bool withoutIPv4 = false;
  bool withoutIPv6 = false;
  bool startAfterCreate = true;
};

// Returns the IP of the first private_net entry whose network equals primary_network. It returns
// an empty string when there is no primary network, when no entry matches, or when the matching
// entry has no ip; callers treat empty as "nothing to show".
std::string primaryPrivateIP(const api::Server& s) {
  if (!s.primary_network) return "";
  for (const auto& p : s.private_net) {
    if (p.network == *s.primary_network) return p.ip.value_or("");
  }
  return "";
}

// Rejects the one combination the API cannot serve: both public IPs disabled and no private
// network given. --without-ipv4 alone passes, because the server keeps its IPv6. An empty Error
// means the options are acceptable.
base::Error checkServerCreate(const ServerCreateOptions& o) {
  if (o.withoutIPv4 && o.withoutIPv6 && o.networks.empty()) {
    return base::usageError(
        "a server without public IPs needs a private network: pass --network (the network "
        "needs a NAT gateway for internet access)");
  }
  return {};
}

// Reads and checks the user data, builds the request body, sends the create request, then waits
// for the create action. Unless waiting is off, it re-reads the server so its addresses are
// current. The result carries the new ID, the address lines, the password line and the whole reply
// as the structured result.
base::Result<Created> runServerCreate(const CreateCall& in, const ServerCreateOptions& o) {
  CLI& c = in.cli;
  const base::Context& ctx = in.ctx;
  std::optional<std::string> userData;
  // An empty file name means no user data; the error message below treats "-" as standard input.
  if (!o.userDataFile.empty()) {
    base::Result<std::string> read = c.readFileArg(o.userDataFile);
    if (!read.ok()) return read.error();
    // Sent as a JSON string, other bytes would arrive altered.
    if (!base::ValidUTF8(*read)) {
      return base::usageErrorf("user data in {} is not valid UTF-8 text",
                               o.userDataFile == "-" ? "standard input" : o.userDataFile);
    }
    userData = std::move(*read);
  }
  api::CreateServerJSONRequestBody body;
  // Optional fields are filled only when the user gave them, so unset options stay absent from the
  // request instead of being sent empty.
  if (!o.firewalls.empty()) body.firewalls = o.firewalls;
  body.image = o.image;
  body.labels = in.labels;
  body.location = o.location;
  body.name = o.name;
  if (!o.networks.empty()) body.networks = o.networks;
  if (!o.placementGroup.empty()) body.placement_group = o.placementGroup;
  // public_net is sent only when an address family is disabled. For example, --without-ipv4 alone
  // gives enable_ipv4 false and enable_ipv6 true; with neither flag the field stays unset.
  if (o.withoutIPv4 || o.withoutIPv6) {
    body.public_net.emplace();
    body.public_net->enable_ipv4 = !o.withoutIPv4;
    body.public_net->enable_ipv6 = !o.withoutIPv6;
  }
  body.server_type = o.type;
  if (!o.sshKeys.empty()) body.ssh_keys = o.sshKeys;
  // start_after_create is sent only to turn starting off; the default of true leaves it absent.
  if (!o.startAfterCreate) body.start_after_create = false;
  body.user_data = userData;

  base::Result<api::CreateServerPayload> reply =
      request<&Api::CreateServerWithResponse>(c, ctx, body);
  if (!reply.ok()) return reply.error();
  // The structured result is the reply: the action as the create reply returned it, the root
  // password (null when there is none) and the server, re-read once the action is done.
  api::CreateServerPayload created = std::move(*reply);
  const std::optional<std::string>& password = created.root_password;
  // An empty password string counts as no password, so no password line is produced for it.
  bool hasPassword = password && !password->empty();

  // The password is shown only once, and the server exists whatever becomes of its action:
  // when the wait fails or is interrupted, the password (with -o, the whole result) is
  // printed before the error rather than lost.
  std::string kept;
  // The kept text is rendered before the wait. With -o it is the whole reply in the chosen format,
  // and a render error is ignored so it cannot hide the create. Without -o it is just the password
  // line.
  if (hasPassword && in.output.structured) {
    base::StringWriter w;
    output::Structured(w, in.output.format, created).Ignore();
    kept = w.str();
  } else if (hasPassword) {
    kept = rootPasswordLine(*password);
  }
  // waitKeeping receives the kept text so that it can print it before returning a wait error; the
  // error is then returned as is.
  if (base::Error err = waitKeeping(c, ctx, &created.action, kept)) return err;
  // With noWait the server is not re-read and the structured result holds the server as the create
  // reply gave it. A failed re-read is dropped, and the earlier server data stays.
  if (!c.noWait) {
    base::Result<api::Server> again = getServer(c, ctx, std::to_string(created.server.id));
    if (again.ok()) created.server = std::move(*again);
  }

  const api::Server& server = created.server;
  // pending mirrors noWait, marking a server whose create action was not waited for.
  Created made{.id = server.id, .pending = c.noWait};
  const auto& v4 = server.public_net.ipv4;
  // Each address line is added only when that address is present and non-empty, so a server
  // without public IPv4 gets no IPv4 line.
  if (v4 && v4->ip && !v4->ip->empty()) made.details += fmt::format("IPv4: {}\n", *v4->ip);
  const auto& v6 = server.public_net.ipv6;
  if (v6 && v6->ip && !v6->ip->empty()) made.details += fmt::format("IPv6: {}\n", *v6->ip);
  std::string privateIP = primaryPrivateIP(server);
  if (!privateIP.empty()) made.details += fmt::format("Private IP: {}\n", privateIP);
  // data carries the password line again for the success path; the copy in kept is used only on a
  // failed or interrupted wait.
  if (hasPassword) made.data = rootPasswordLine(*password);
  made.structured = Item::Of(std::move(created));
  return made;
}

}  // namespace

// Formats the one-line password notice, which is shared with the password-returning actions in
// maintenance.cc.
std::string rootPasswordLine(std::string_view password) {
  return fmt::format("Root password: {}\n", password);
}

cmd::Declaration serverCreateCmd(CLI& c, const Kind& k) {
  // One options object is shared by the flag, check and run lambdas: the flags fill it, check
  // validates it, and run reads it.
  auto o = std::make_shared<ServerCreateOptions>();
  return createCmd(
      c, k,
      {.use = "create [options] --name <name> --type <server-type> --image <image> --location "
              "<location>",
       .help = "Create a server",
       .run = [o](const CreateCall& in) { return runServerCreate(in, *o); },
       .flags =
           [o](cmd::Command& cmd) {
             cmd::FlagSet& f = cmd.Flags();
             required(f.String(&o->name, "name", 0, "", "server name"));
             required(f.String(&o->type, "type", 0, "", "server type name or ID"));
             required(f.String(&o->image, "image", 0, "", "image name or ID"));
             required(
                 f.String(&o->location, "location", 0, "", "location (region) name, e.g. lok3"));
             f.StringArray(&o->sshKeys, "ssh-key", 0, {}, "SSH key name or ID (repeatable)");
             f.String(&o->userDataFile, "user-data-from-file", 0, "",
                      "read cloud-init user data from file (use - for stdin)");
             f.StringArray(&o->networks, "network", 0, {},
                           "private network name or ID to attach (repeatable; the first is the "
                           "primary network of a server without public IPs)");
             f.String(&o->placementGroup, "placement-group", 0, "", "placement group name or ID");
             f.StringArray(&o->firewalls, "firewall", 0, {},
                           "firewall name or ID applied before first boot (repeatable)");
             f.Bool(&o->withoutIPv4, "without-ipv4", 0, false, "create without a public IPv4");
             f.Bool(&o->withoutIPv6, "without-ipv6", 0, false,
                    "create without a public IPv6 (with --without-ipv4: a server without public "
                    "IPs, reaching the internet through its network's NAT gateway)");
             // The default of true matches the struct default, so the flag matters only when set
             // to false.
             f.Bool(&o->startAfterCreate, "start-after-create", 0, true,
                    "start the server after creation");
           },
       .check = [o] { return checkServerCreate(*o); },
       .args = cmd::NoArgs,
       .structured = true,
       .example =
           "  vyr server create --name web-1 --type ja4 --image ubuntu-24.04 --location lok3 "
           "--ssh-key my-key\n"
           "  vyr server create --name db-1 --type ja8 --image debian-13 --location lok3 --label "
           "role=db --network backend\n"
           "  vyr server create --name app-1 --type ja4 --image ubuntu-24.04 --location lok3 "
           "--without-ipv4 --without-ipv6 --network backend"});
}

// Declares server update. Only --name can be changed; the server is resolved by name or ID and the
// update carries just the new name.
cmd::Declaration serverUpdateCmd(CLI& c, const std::shared_ptr<KindOf<api::Server>>& r) {
  return cmd::Declared(
      "update [options] <server>", "Update a server", [cli = &c, r](cmd::Command& cmd) {
        cmd.args = exactArgs(1);
        cmd.complete = r->completeNames(*cli);
        auto name = std::make_shared<std::string>();
        cmd.Flags().String(name.get(), "name", 0, "", "new server name");
        cmd.run = [cli, name](cmd::Command& self, const cmd::Args& args) -> base::Error {
          // An empty --name is refused before any API call, so the server lookup and the request
          // are never made for it.
          if (name->empty()) return base::usageError("nothing to update: pass --name");
          base::Result<api::Server> server = getServer(*cli, self.Context(), args[0]);
          if (!server.ok()) return server.error();
          UpdateFields u;
          u.name = *name;
          if (base::Error err =
                  updateOp<&Api::UpdateServerWithResponse>()(self.Context(), *cli, server->id, u)) {
            return err;
          }
          // The confirmation uses the resolved numeric ID, even when the user named the server.
          cli->printf("Server {} updated\n", server->id);
          return {};
        };
      });
}

}  // namespace vyr::cli
