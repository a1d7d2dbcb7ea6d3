// server create and server update.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/output_flag.h"
#include "cli/server/server_cmds.h"
#include "vyr/base/errors.h"
#include "vyr/base/utf8.h"
#include "vyr/cli/helpers.h"
#include "vyr/output/labels.h"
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
  std::vector<std::string> labels;
  std::vector<std::string> networks;
  std::string placementGroup;
  std::vector<std::string> firewalls;
  bool withoutIPv4 = false;
  bool withoutIPv6 = false;
  bool startAfterCreate = true;
};

// The structured result of a creation: the action as the create reply returned it, the
// root password (null when there is none) and the server.
struct CreatedServer {
  const api::Action* action;
  const std::optional<std::string>* rootPassword;
  const api::Server* server;

  void Encode(output::Encoder& e) const {
    e.BeginObject();
    e.Key("action");
    output::EncodeValue(e, *action);
    e.Key("root_password");
    output::EncodeValue(e, *rootPassword);
    e.Key("server");
    output::EncodeValue(e, *server);
    e.EndObject();
  }
};

void printRootPassword(CLI& c, const std::string& password) {
  c.Out->Write(fmt::format("Root password: {}\n", password)).Ignore();
}

std::string primaryPrivateIP(const api::Server& s) {
  if (!s.primary_network) return "";
  for (const auto& p : s.private_net) {
    if (p.network == *s.primary_network) return p.ip.value_or("");
  }
  return "";
}

base::Error runServerCreate(CLI& c, const base::Context& ctx, const ServerCreateOptions& o,
                            const outputFlag& out) {
  base::Result<output::StructuredChoice> choice = out.structured();
  if (!choice.ok()) return choice.error();
  if (o.withoutIPv4 && o.withoutIPv6 && o.networks.empty()) {
    return base::usageError(
        "a server without public IPs needs a private network: pass --network (the network "
        "needs a NAT gateway for internet access)");
  }
  base::Result<LabelMap> labels = output::ParseLabels(o.labels);
  if (!labels.ok()) return labels.error();
  std::optional<std::string> userData;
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
  if (!o.firewalls.empty()) body.firewalls = o.firewalls;
  body.image = o.image;
  if (!labels->empty()) body.labels = api::Labels(*labels);
  body.location = o.location;
  body.name = o.name;
  if (!o.networks.empty()) body.networks = o.networks;
  if (!o.placementGroup.empty()) body.placement_group = o.placementGroup;
  if (o.withoutIPv4 || o.withoutIPv6) {
    body.public_net.emplace();
    body.public_net->enable_ipv4 = !o.withoutIPv4;
    body.public_net->enable_ipv6 = !o.withoutIPv6;
  }
  body.server_type = o.type;
  if (!o.sshKeys.empty()) body.ssh_keys = o.sshKeys;
  if (!o.startAfterCreate) body.start_after_create = false;
  body.user_data = userData;

  base::Result<api::CreateServerPayload> created =
      request<&Api::CreateServerWithResponse>(c, ctx, body);
  if (!created.ok()) return created.error();
  const api::Action& action = created->action;
  const std::optional<std::string>& password = created->root_password;
  api::Server server = created->server;
  bool hasPassword = password && !password->empty();

  auto printStructured = [&] {
    return output::Structured(*c.Out, choice->format, CreatedServer{&action, &password, &server});
  };
  // The password is shown only once: when the wait ends early for any reason but the
  // action's own failure, it is printed before the error rather than lost.
  if (base::Error err = c.wait(ctx, &action)) {
    if (hasPassword && !err.Is<base::ActionError>()) {
      if (choice->structured) {
        printStructured().Ignore();
      } else {
        printRootPassword(c, *password);
      }
    }
    return err;
  }
  if (!c.noWait) {
    base::Result<api::Server> again = getServer(c, ctx, std::to_string(server.id));
    if (again.ok()) server = std::move(*again);
  }

  if (choice->structured) return printStructured();
  if (c.noWait) {
    c.printf("Server {} is being created\n", server.id);
  } else {
    c.printf("Server {} created\n", server.id);
  }
  const auto& v4 = server.public_net.ipv4;
  if (v4 && v4->ip && !v4->ip->empty()) c.printf("IPv4: {}\n", *v4->ip);
  const auto& v6 = server.public_net.ipv6;
  if (v6 && v6->ip && !v6->ip->empty()) c.printf("IPv6: {}\n", *v6->ip);
  std::string privateIP = primaryPrivateIP(server);
  if (!privateIP.empty()) c.printf("Private IP: {}\n", privateIP);
  if (hasPassword) printRootPassword(c, *password);
  return {};
}

}  // namespace

std::unique_ptr<cmd::Command> serverCreateCmd(CLI& c) {
  auto cmd = std::make_unique<cmd::Command>(
      "create [options] --name <name> --type <server-type> --image <image> --location "
      "<location>",
      "Create a server");
  cmd->args = cmd::NoArgs;
  cmd->example =
      "  vyr server create --name web-1 --type ja4 --image ubuntu-24.04 --location lok3 "
      "--ssh-key my-key\n"
      "  vyr server create --name db-1 --type ja8 --image debian-13 --location lok3 --label "
      "role=db --network backend\n"
      "  vyr server create --name app-1 --type ja4 --image ubuntu-24.04 --location lok3 "
      "--without-ipv4 --without-ipv6 --network backend";
  auto o = std::make_shared<ServerCreateOptions>();
  cmd::FlagSet& f = cmd->Flags();
  f.String(&o->name, "name", 0, "", "server name (required)");
  f.String(&o->type, "type", 0, "", "server type name or ID (required)");
  f.String(&o->image, "image", 0, "", "image name or ID (required)");
  f.String(&o->location, "location", 0, "", "location (region) name, e.g. lok3 (required)");
  f.StringArray(&o->sshKeys, "ssh-key", 0, {}, "SSH key name or ID (repeatable)");
  f.String(&o->userDataFile, "user-data-from-file", 0, "",
           "read cloud-init user data from file (use - for stdin)");
  f.StringArray(&o->labels, "label", 0, {}, "label key=value (repeatable)");
  f.StringArray(&o->networks, "network", 0, {},
                "private network name or ID to attach (repeatable; the first is the primary "
                "network of a server without public IPs)");
  f.String(&o->placementGroup, "placement-group", 0, "", "placement group name or ID");
  f.StringArray(&o->firewalls, "firewall", 0, {},
                "firewall name or ID applied before first boot (repeatable)");
  f.Bool(&o->withoutIPv4, "without-ipv4", 0, false, "create without a public IPv4");
  f.Bool(&o->withoutIPv6, "without-ipv6", 0, false,
         "create without a public IPv6 (with --without-ipv4: a server without public IPs, "
         "reaching the internet through its network's NAT gateway)");
  f.Bool(&o->startAfterCreate, "start-after-create", 0, true, "start the server after creation");
  c.addWaitFlag(*cmd);
  auto out = addOutputFlag(*cmd, "output format: json or yaml");
  for (const char* name : {"name", "type", "image", "location"}) cmd->MarkFlagRequired(name);
  CLI* cli = &c;
  cmd->run = [cli, o, out](cmd::Command& self, const cmd::Args&) {
    return runServerCreate(*cli, self.Context(), *o, *out);
  };
  return cmd;
}

std::unique_ptr<cmd::Command> serverUpdateCmd(CLI& c, const std::shared_ptr<ServerRecord>& r) {
  auto cmd = std::make_unique<cmd::Command>("update [options] <server>", "Update a server");
  cmd->args = exactArgs(1);
  cmd->complete = r->completeNames(c);
  auto name = std::make_shared<std::string>();
  cmd->Flags().String(name.get(), "name", 0, "", "new server name");
  CLI* cli = &c;
  cmd->run = [cli, name](cmd::Command& self, const cmd::Args& args) -> base::Error {
    if (name->empty()) return base::usageError("nothing to update: pass --name");
    base::Result<api::Server> server = getServer(*cli, self.Context(), args[0]);
    if (!server.ok()) return server.error();
    UpdateFields u;
    u.name = *name;
    if (base::Error err =
            updateOp<&Api::UpdateServerWithResponse>()(self.Context(), *cli, server->id, u)) {
      return err;
    }
    cli->printf("Server {} updated\n", server->id);
    return {};
  };
  return cmd;
}

}  // namespace vyr::cli
