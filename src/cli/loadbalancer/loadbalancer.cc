/*
 * Describes the load-balancer kind for the command line: its table columns, a nested text
 * description, and its list, get, update and delete operations. loadBalancerResource builds the
 * record that holds these. loadBalancerCmd passes that one record to the standard verbs and to the
 * create, service, change, target and network commands.
 */
#include "cli/loadbalancer/loadbalancer.h"

#include <utility>

#include "cli/groups.h"
#include "cli/resource/call.h"
#include "cli/resource/columns.h"
#include "cli/resource/lists.h"
#include "cli/resource/ops.h"
#include "cli/resource/record.h"
#include "vyr/base/strings.h"
#include "vyr/output/describe.h"
#include "vyr/output/format.h"

namespace vyr::cli {

using api::LoadBalancer;

namespace {

// Gives one protocol:port pair per service, e.g. "tcp:80, http:443". A load balancer with no
// services gives an empty cell.
std::string servicesCell(const LoadBalancer& lb) {
  std::vector<std::string> parts;
  for (const api::LBService& s : lb.services) {
    parts.push_back(fmt::format("{}:{}", s.protocol.str(), s.listen_port));
  }
  return base::Join(parts, ", ");
}

// Joins the same way as servicesCell, using targetString for each target.
std::string targetsCell(const LoadBalancer& lb) {
  std::vector<std::string> parts;
  for (const api::LBTarget& t : lb.targets) parts.push_back(targetString(t));
  return base::Join(parts, ", ");
}

// Only the fields present are printed, and the status code line also needs a non-null list.
void describeHealthCheck(output::describer& d, const api::LBServiceHealthCheck& hc) {
  if (hc.protocol) d.line("Protocol", "{}", hc.protocol->str());
  if (hc.port) d.line("Port", "{}", *hc.port);
  if (hc.interval) d.line("Interval", "{}s", *hc.interval);
  if (hc.timeout) d.line("Timeout", "{}s", *hc.timeout);
  if (hc.retries) d.line("Retries", "{}", *hc.retries);
  if (hc.http) {
    d.line("HTTP Path", "{}", hc.http->path.value_or(""));
    if (!hc.http->status_codes.IsNull()) {
      d.line("HTTP Status Codes", "{}", base::Join(hc.http->status_codes, ", "));
    }
  }
}

void describeService(output::describer& d, const api::LBService& s) {
  d.line("- Protocol", "{}", s.protocol.str());
  // Raising depth nests the lines below under the "- Protocol" bullet. It is lowered again before
  // returning, so the next service starts at the same level.
  ++d.depth;
  d.line("Listen Port", "{}", s.listen_port);
  // Without an explicit destination port the listen port is shown, so listen port 80 gives
  // destination 80.
  d.line("Destination Port", "{}", s.destination_port.value_or(s.listen_port));
  d.line("Proxy Protocol", "{}", yesNo(s.proxyprotocol.value_or(false)));
  if (s.http && s.http->sticky_sessions) {
    d.line("Sticky Sessions", "{}", yesNo(*s.http->sticky_sessions));
  }
  if (s.health_check) d.section("Health Check", [&] { describeHealthCheck(d, *s.health_check); });
  --d.depth;
}

void describeTarget(output::describer& d, const api::LBTarget& t) {
  d.line("- Type", "{}", t.type.str());
  ++d.depth;
  // Any type other than label selector or server is shown as an IP target.
  if (t.type == api::LBTargetType::kLabelSelector) {
    d.line("Label Selector", "{}", t.label_selector.value_or(""));
    // Matched servers are listed only when the API returned a list.
    if (!t.servers.IsNull()) d.line("Matched Servers", "{}", output::joinIDs(t.servers));
  } else if (t.type == api::LBTargetType::kServer) {
    d.line("Server", "{}", t.server ? output::i64(*t.server) : std::string());
  } else {
    d.line("IP", "{}", t.ip.value_or(""));
  }
  // A target with no health entries shows "unknown".
  d.list("Health", "unknown", t.health, [&](const api::LBTargetHealth& h) {
    d.line(fmt::format("{}:{}", h.address, h.listen_port), "{}", h.status.str());
  });
  --d.depth;
}

}  // namespace

// A missing server ID, selector or IP leaves just the prefix, e.g. "server ".
std::string targetString(const api::LBTarget& t) {
  if (t.type == api::LBTargetType::kServer)
    return "server " + (t.server ? output::i64(*t.server) : std::string());
  if (t.type == api::LBTargetType::kLabelSelector)
    return "label_selector " + t.label_selector.value_or("");
  return "ip " + t.ip.value_or("");
}

void describeLoadBalancer(CLI& c, const LoadBalancer& lb) {
  // Lines follow in a fixed order: head, public net, network, type, location, algorithm, services,
  // targets, protection and labels.
  output::describer d(*c.Out);
  describeHead(d, lb, c.Now());
  d.section("Public Net", [&] {
    d.line("IPv4", "{}", lb.public_net.ipv4.value_or(""));
    d.line("IPv6", "{}", lb.public_net.ipv6.value_or(""));
  });
  if (lb.network) {
    d.line("Network", "{}", *lb.network);
  } else {
    d.line("Network", "No network");
  }
  d.line("Load Balancer Type", "{}", lb.load_balancer_type);
  d.line("Location", "{}", lb.location);
  d.line("Algorithm", "{}", lb.algorithm.str());
  d.list("Services", "No services", lb.services,
         [&](const api::LBService& s) { describeService(d, s); });
  d.list("Targets", "No targets", lb.targets,
         [&](const api::LBTarget& t) { describeTarget(d, t); });
  describeProtection(d, lb.protection.delete_);
  d.labels(lb.labels);
}

base::Result<LoadBalancer> getLoadBalancer(CLI& c, const base::Context& ctx, int64_t id) {
  return fetchOne<&Api::GetLoadBalancerWithResponse>(c, ctx, id);
}

std::shared_ptr<LoadBalancerRecord> loadBalancerResource(CLI& c) {
  auto r = newResource<LoadBalancer>("load balancer", "load-balancer");
  r->table = tableOf<LoadBalancer>(
      {output::Shown(idColumn<LoadBalancer>()),
       output::Shown(nameColumn<LoadBalancer>()),
       output::Shown(column("status", &LoadBalancer::status)),
       output::Shown<LoadBalancer>(
           {"ipv4", [](const LoadBalancer& lb) { return lb.public_net.ipv4.value_or(""); }}),
       output::Shown<LoadBalancer>(
           {"ipv6", [](const LoadBalancer& lb) { return lb.public_net.ipv6.value_or(""); }}),
       output::Shown<LoadBalancer>(
           {"type", [](const LoadBalancer& lb) { return lb.load_balancer_type; }}),
       output::Shown(column("location", &LoadBalancer::location)),
       {"network",
        [](const LoadBalancer& lb) {
          // A load balancer with no network gets an empty network cell.
          return lb.network ? output::i64(*lb.network) : std::string();
        }},
       column("algorithm", &LoadBalancer::algorithm),
       {"services", servicesCell},
       {"targets", targetsCell},
       protectionColumn<LoadBalancer>(),
       labelsColumn<LoadBalancer>(),
       createdColumn<LoadBalancer>(),
       output::Shown(ageColumn<LoadBalancer>(c.Now()))});
  r->list = listOp<&Api::ListLoadBalancersWithResponse>();
  // This is a raw pointer rather than the shared_ptr: the record owns this callback, and a
  // shared_ptr held inside it would keep the record alive through itself.
  const LoadBalancerRecord* record = r.get();  // the callback lives inside the record
  r->get = [record](const base::Context& ctx, CLI& cli,
                    const std::string& ref) -> base::Result<LoadBalancer> {
    // A reference that parses as a positive ID goes straight to the single-object request, without
    // the list request.
    if (std::optional<int64_t> id = positiveID(ref)) return getLoadBalancer(cli, ctx, *id);
    base::Result<LoadBalancer> found = record->getViaList(ctx, cli, ref);
    // A failed lookup by name returns its error without making a second request.
    if (!found.ok()) return found.error();
    return getLoadBalancer(cli, ctx, found->id);
  };
  r->describe = describeLoadBalancer;
  bindUpdate<&Api::UpdateLoadBalancerWithResponse>(*r);
  r->del = deleteOp<&Api::DeleteLoadBalancerWithResponse>();
  return r;
}

void loadBalancerCmd(CLI& c, cmd::Command& group) {
  groupCmd(group);
  std::shared_ptr<LoadBalancerRecord> r = loadBalancerResource(c);
  // Registration order is the standard verbs, create, the name update, services, changes, then
  // targets and networks, with each add before its remove.
  r->standard(c, group);
  group.AddCommand(lbCreateCmd(c, *r));
  group.AddCommand(r->updateNameCmd(c, "Update a load balancer",
                                    updateOp<&Api::UpdateLoadBalancerWithResponse>()));
  addLBServiceCmds(c, group, r);
  addLBChangeCmds(c, group, r);
  lbTargetCmd(c, group, r, true);
  lbTargetCmd(c, group, r, false);
  lbNetworkCmd(c, group, r, true);
  lbNetworkCmd(c, group, r, false);
}

}  // namespace vyr::cli
