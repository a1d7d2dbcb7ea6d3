// The server kind: its table, describe layout and record, and the group builder.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/groups.h"
#include "cli/resource/call.h"
#include "cli/resource/columns.h"
#include "cli/resource/lists.h"
#include "cli/resource/ops.h"
#include "cli/resource/record.h"
#include "cli/server/server_cmds.h"
#include "vyr/cli/helpers.h"
#include "vyr/output/describe.h"
#include "vyr/output/format.h"
#include "vyr/output/numbers.h"

namespace vyr::cli {

using api::Server;

namespace {

std::string serverIPv4(const api::ServerPublicNet& n) {
  const auto& e = n.ipv4;
  return e && e->ip ? *e->ip : std::string();
}

std::string serverIPv6(const api::ServerPublicNet& n) {
  const auto& e = n.ipv6;
  return e && e->ip ? *e->ip : std::string();
}

std::string serverElasticIP(const api::ServerPublicNet& n) {
  const auto& e = n.elastic_ip;
  return e && e->ip ? *e->ip : std::string();
}

std::string privateNetCell(const api::List<api::ServerPrivateNet>& nets) {
  // Each network "IP (ID)", or "network ID" without an address, joined by ", ": built in
  // place, since every row of the default table has one.
  std::string cell;
  bool first = true;
  for (const auto& p : nets) {
    if (!first) cell += ", ";
    first = false;
    if (p.ip && !p.ip->empty()) {
      cell += *p.ip;
      cell += " (";
      cell += output::i64(p.network);
      cell += ')';
    } else {
      cell += "network ";
      cell += output::i64(p.network);
    }
  }
  return cell;
}

std::string optionalID(const std::optional<int64_t>& id) {
  return id ? output::i64(*id) : std::string();
}

// The display name of a server's image: its name, else its description, else its ID.
std::string serverImageName(const std::optional<api::Image>& image) {
  if (!image) return "";
  if (image->name && !image->name->empty()) return *image->name;
  if (!image->description.empty()) return image->description;
  return output::i64(image->id);
}

std::shared_ptr<output::Table<Server>> serverTable(TimePoint now) {
  auto ids = [](const api::List<int64_t>& l) { return output::joinIDs(l); };
  return tableOf<Server>({
      output::Shown(idColumn<Server>()),
      output::Shown(nameColumn<Server>()),
      output::Shown(column("status", &Server::status)),
      output::Shown(column("ipv4", &Server::public_net, serverIPv4)),
      output::Shown(column("ipv6", &Server::public_net, serverIPv6)),
      output::Shown(column("private_net", &Server::private_net, privateNetCell)),
      column("primary_network", &Server::primary_network, optionalID),
      column("elastic_ip", &Server::public_net, serverElasticIP),
      output::Shown(
          column("location", &Server::location, [](const api::Region& l) { return l.name; })),
      column("type", &Server::server_type, [](const api::ServerType& t) { return t.name; }),
      column("image", &Server::image, serverImageName),
      column("volumes", &Server::volumes, ids),
      column("floating_ips", &Server::floating_ips, ids),
      column("placement_group", &Server::placement_group, optionalID),
      column("primary_disk_size", &Server::primary_disk_size,
             [](int64_t gb) { return fmt::format("{} GB", gb); }),
      column("rescue_enabled", &Server::rescue_enabled, yesNo),
      column("backup_window", &Server::backup_window,
             [](const std::optional<std::string>& w) { return w.value_or(""); }),
      column("locked", &Server::locked, yesNo),
      protectionColumn<Server>(),
      labelsColumn<Server>(),
      createdColumn<Server>(),
      output::Shown(ageColumn<Server>(now)),
  });
}

void describePublicAddress(output::describer& d, std::string_view family,
                           const std::optional<api::PublicNetAddress>& a) {
  if (!a) {
    d.line(family, "No {}", family);
    return;
  }
  d.section(family, [&] {
    d.line("ID", "{}", a->id);
    d.line("IP", "{}", a->ip.value_or(""));
    d.line("Blocked", "{}", yesNo(a->blocked));
    d.line("DNS", "{}", a->dns_ptr.value_or(""));
  });
}

void describeServer(CLI& c, const Server& s) {
  TimePoint now = c.Now();
  output::describer d(*c.Out);
  describeHead(d, s, now);
  d.section("Server Type", [&] {
    const api::ServerType& t = s.server_type;
    d.line("Name", "{} ({})", t.name, t.description);
    d.line("ID", "{}", t.id);
    d.line("Cores", "{}", t.cores);
    d.line("CPU Type", "{}", t.cpu_type.str());
    d.line("Memory", "{} GB", output::FormatG(t.memory));
    d.line("Disk", "{} GB", t.disk);
  });
  d.line("Primary Disk Size", "{} GB", s.primary_disk_size);
  d.section("Public Net", [&] {
    describePublicAddress(d, "IPv4", s.public_net.ipv4);
    describePublicAddress(d, "IPv6", s.public_net.ipv6);
    if (const auto& e = s.public_net.elastic_ip) {
      d.line("Elastic IP", "{} ({})", e->ip.value_or(""), e->id);
    }
    if (s.floating_ips.empty()) {
      d.line("Floating IPs", "No Floating IPs");
    } else {
      d.line("Floating IPs", "{}", output::joinIDs(s.floating_ips));
    }
  });
  if (s.primary_network) d.line("Primary Network", "{} (no public IPs)", *s.primary_network);
  d.list("Private Net", "No Private Networks", s.private_net, [&](const auto& p) {
    d.line("- Network ID", "{}", p.network);
    d.line("  IP", "{}", p.ip.value_or(""));
  });
  if (s.volumes.empty()) {
    d.line("Volumes", "No Volumes");
  } else {
    d.line("Volumes", "{}", output::joinIDs(s.volumes));
  }
  if (!s.image) {
    d.line("Image", "No Image");
  } else {
    d.section("Image", [&] {
      const api::Image& i = *s.image;
      d.line("ID", "{}", i.id);
      d.line("Type", "{}", i.type.str());
      d.line("Name", "{}", serverImageName(s.image));
      d.line("Description", "{}", i.description);
      d.line("OS Flavor", "{}", i.os_flavor);
      d.line("OS Version", "{}", i.os_version.value_or(""));
    });
  }
  d.section("Location", [&] {
    const api::Region& l = s.location;
    d.line("Name", "{}", l.name);
    d.line("Description", "{}", l.description);
    d.line("Country", "{}", l.country);
    d.line("City", "{}", l.city);
    d.line("Network Zone", "{}", l.network_zone);
  });
  if (s.backup_window && !s.backup_window->empty()) {
    d.line("Backup Window", "{} UTC", *s.backup_window);
  } else {
    d.line("Backup Window", "Backups disabled");
  }
  d.line("Placement Group", "{}", optionalID(s.placement_group));
  d.line("Rescue System", "{}", s.rescue_enabled ? "enabled" : "disabled");
  d.line("Locked", "{}", yesNo(s.locked));
  describeProtection(d, s.protection.delete_);
  d.labels(s.labels);
}

}  // namespace

std::shared_ptr<ServerRecord> serverResource(CLI& c) {
  auto r = newResource<Server>("server", "server");
  r->table = serverTable(c.Now());
  r->list = listOp<&Api::ListServersWithResponse>();
  r->get = [](const base::Context& ctx, CLI& cli, const std::string& ref) {
    return getServer(cli, ctx, ref);
  };
  r->describe = describeServer;
  bindUpdate<&Api::UpdateServerWithResponse>(*r);
  r->del = deleteOp<&Api::DeleteServerWithResponse>();
  return r;
}

void serverCmd(CLI& c, cmd::Command& group) {
  groupCmd(group);
  std::shared_ptr<ServerRecord> r = serverResource(c);
  r->standard(c, group);
  group.AddCommand(serverCreateCmd(c, *r));
  group.AddCommand(serverUpdateCmd(c, r));
  addServerSimpleActions(c, group, r);
  addServerMaintenanceActions(c, group, r);
  addServerAccessCommands(c, group, r);
}

}  // namespace vyr::cli
