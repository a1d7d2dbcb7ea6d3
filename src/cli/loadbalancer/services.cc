// The service commands. A load balancer's services are set whole: each command reads the
// list, changes it locally and sends it back. Edits work on generic JSON objects so that
// only the members the flags name change.
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/loadbalancer/loadbalancer.h"
#include "cli/resource/action_call.h"
#include "cli/resource/call.h"
#include "cli/resource/kind.h"
#include "cli/resource/verbs.h"
#include "vyr/api/json.h"
#include "vyr/api/record_decode.h"
#include "vyr/base/errors.h"
#include "vyr/base/strings.h"
#include "vyr/output/json_text.h"

namespace vyr::cli {

using api::LBService;
using api::LoadBalancer;
using nlohmann::json;

namespace {

// The object under key, made (or replaced, when it is no object) first.
json& objectAt(json& parent, const char* key) {
  // parent[key] inserts a null member when the key is absent. That null, or any non-object such as
  // a number, becomes {} so that callers can assign members into it.
  json& child = parent[key];
  if (!child.is_object()) child = json::object();
  return child;
}

// A value of the protocol enumeration Protocol.
template <class Protocol>
base::Error checkProtocol(std::string_view flag, const std::string& value) {
  // The error lists the accepted values, so a bad --protocol shows the choices.
  if (Protocol::Named(value)) return {};
  return base::usageErrorf("invalid --{} {} (use {})", flag, base::Quote(value),
                           base::JoinChoices(Protocol::kValues));
}

// A service object's listen port: a number truncated toward zero, else 0.
int64_t listenPortOf(const json& service) {
  // Used to match services by port: 80 gives 80, 80.9 gives 80, -2.5 gives -2, and a missing or
  // non-numeric member such as "80" gives 0.
  auto it = service.find("listen_port");
  if (it == service.end() || !it->is_number()) return 0;
  if (it->is_number_float()) return static_cast<int64_t>(std::trunc(it->get<double>()));
  return it->get<int64_t>();
}

}  // namespace

// Every default is a zero value, so apply asks Changed whether a flag was given instead of testing
// its value. That way --proxy-protocol=false is still written.
void serviceFlags::add(cmd::Command& c) {
  cmd::FlagSet& f = c.Flags();
  f.String(&protocol, "protocol", 0, "", base::JoinChoices(api::LBServiceProtocol::kValues));
  required(f.Int(&listenPort, "listen-port", 0, 0, "port the load balancer listens on"));
  f.Int(&destPort, "destination-port", 0, 0, "port on the targets (default: listen port)");
  f.Bool(&proxyProtocol, "proxy-protocol", 0, false, "enable the PROXY protocol");
  f.Bool(&sticky, "http-sticky-sessions", 0, false, "enable sticky sessions (http)");
  f.String(
      &hcProtocol, "health-check-protocol", 0, "",
      "health check protocol: " + base::JoinChoices(api::LBServiceHealthCheckProtocol::kValues));
  // Interval and timeout are sent as given, in the seconds their help names.
  f.Int(&hcPort, "health-check-port", 0, 0, "health check port");
  f.Int(&hcInterval, "health-check-interval", 0, 0, "health check interval in seconds");
  f.Int(&hcTimeout, "health-check-timeout", 0, 0, "health check timeout in seconds");
  f.Int(&hcRetries, "health-check-retries", 0, 0, "health check retries");
  f.String(&hcPath, "health-check-http-path", 0, "", "HTTP health check path");
  f.StringSlice(&hcStatusCodes, "health-check-http-status-codes", 0, {},
                "accepted HTTP status codes, e.g. 2??,3??");
}

base::Error serviceFlags::apply(const cmd::Command& c, json& service) const {
  // Each flag is validated and written only when given, so members not named keep their values in
  // the service object.
  if (c.Changed("protocol")) {
    if (base::Error err = checkProtocol<api::LBServiceProtocol>("protocol", protocol)) return err;
    service["protocol"] = protocol;
  }
  if (c.Changed("destination-port")) service["destination_port"] = destPort;
  if (c.Changed("proxy-protocol")) service["proxyprotocol"] = proxyProtocol;
  // Creates the http object if the service has none, keeping any other http members.
  if (c.Changed("http-sticky-sessions")) objectAt(service, "http")["sticky_sessions"] = sticky;
  if (c.Changed("health-check-protocol")) {
    if (base::Error err =
            checkProtocol<api::LBServiceHealthCheckProtocol>("health-check-protocol", hcProtocol))
      return err;
    objectAt(service, "health_check")["protocol"] = hcProtocol;
  }
  // numbers and values are parallel arrays, so entry i of one pairs with entry i of the other and
  // their order must match.
  const std::pair<const char*, const char*> numbers[] = {
      {"health-check-port", "port"},
      {"health-check-interval", "interval"},
      {"health-check-timeout", "timeout"},
      {"health-check-retries", "retries"},
  };
  const int64_t* values[] = {&hcPort, &hcInterval, &hcTimeout, &hcRetries};
  for (std::size_t i = 0; i < std::size(numbers); ++i) {
    if (c.Changed(numbers[i].first))
      objectAt(service, "health_check")[numbers[i].second] = *values[i];
  }
  if (c.Changed("health-check-http-path")) {
    // Both path and status codes go under health_check.http, with each object created on demand.
    objectAt(objectAt(service, "health_check"), "http")["path"] = hcPath;
  }
  if (c.Changed("health-check-http-status-codes")) {
    objectAt(objectAt(service, "health_check"), "http")["status_codes"] = hcStatusCodes;
  }
  return {};
}

base::Result<std::vector<json>> servicesToMaps(const api::List<LBService>& services) {
  // Round-trips through JSON text so that each service becomes a generic object holding the
  // members the encoder writes.
  base::Result<std::string> text = output::EncodeJSON(services);
  if (!text.ok()) return text.error();
  base::Result<json> tree = api::ParseJSON(*text);
  if (!tree.ok()) return tree.error();
  std::vector<json> out;
  // A non-array result, such as an encoded null list, gives no services.
  if (tree->is_array()) {
    for (json& s : *tree) out.push_back(std::move(s));
  }
  return out;
}

base::Result<api::List<LBService>> mapsToServices(const std::vector<json>& maps) {
  // Starting from Empty and marking the list present makes an empty vector decode to an empty list
  // rather than an unset one.
  api::List<LBService> out = api::List<LBService>::Empty();
  if (base::Error err = api::Decode(json(maps), out)) return err;
  out.MarkPresent();
  return out;
}

base::Result<api::Action> setLBServices(CLI& c, const base::Context& ctx, int64_t id,
                                        api::List<LBService> services,
                                        const std::string& algorithm) {
  api::SetLoadBalancerServicesJSONRequestBody body;
  // The list is required: unset it would go out as null.
  services.MarkPresent();
  body.services = std::move(services);
  // An empty algorithm is left out of the body. The service commands pass an empty one.
  if (!algorithm.empty()) body.algorithm = algorithm;
  return startAction<&Api::SetLoadBalancerServicesWithResponse>(c, ctx, id, body);
}

namespace {

struct ServiceInput {
  serviceFlags flags;
  // Set by the flags callback to the command being defined, so that run can ask it which flags
  // were given.
  const cmd::Command* cmd = nullptr;  // asked which flags were given
};

base::Result<ActionStarted> sendMaps(const base::Context& ctx, CLI& c, const LoadBalancer& lb,
                                     const std::vector<json>& maps, std::string done) {
  // The edited objects are decoded back to typed services, and a decode error stops the command
  // before anything is sent.
  base::Result<api::List<LBService>> services = mapsToServices(maps);
  if (!services.ok()) return services.error();
  // No algorithm is passed, so the current one is not part of the body.
  return startedBy(setLBServices(c, ctx, lb.id, std::move(*services), ""), std::move(done));
}

Verb<LoadBalancer> addServiceVerb() {
  auto in = std::make_shared<ServiceInput>();
  return {
      .use = "add-service --protocol tcp|http --listen-port <port> [options] <load-balancer>",
      .help = "Add a service to a load balancer",
      .run = [in](const base::Context& ctx, CLI& c, const LoadBalancer& lb,
                  const cmd::Args&) -> base::Result<ActionStarted> {
        // Existing services are matched by port through listenPortOf, and a duplicate port is
        // refused before anything is sent.
        int64_t port = in->flags.listenPort;
        base::Result<std::vector<json>> maps = servicesToMaps(lb.services);
        if (!maps.ok()) return maps.error();
        for (const json& s : *maps) {
          if (listenPortOf(s) == port) {
            return base::Errorf("load balancer {} already has a service on port {}", lb.id, port);
          }
        }
        json service = json::object();
        // listen_port is set here because apply never writes it.
        service["listen_port"] = port;
        // apply may fail on an invalid protocol, in which case the new service is discarded.
        if (base::Error err = in->flags.apply(*in->cmd, service)) return err;
        // The new service goes last in the list.
        maps->push_back(std::move(service));
        return sendMaps(ctx, c, lb, *maps,
                        fmt::format("Service on port {} added to load balancer {}\n", port, lb.id));
      },
      .flags =
          [in](cmd::Command& cmd) {
            in->cmd = &cmd;
            in->flags.add(cmd);
            // Protocol is required only here. update-service uses the same flags but leaves
            // protocol optional.
            cmd.MarkFlagRequired("protocol");
          },
      .example =
          "  vyr load-balancer add-service --protocol http --listen-port 80 --destination-port "
          "8080 lb-1",
  };
}

Verb<LoadBalancer> updateServiceVerb() {
  auto in = std::make_shared<ServiceInput>();
  return {
      .use = "update-service --listen-port <port> [options] <load-balancer>",
      .help = "Update a service of a load balancer",
      .run = [in](const base::Context& ctx, CLI& c, const LoadBalancer& lb,
                  const cmd::Args&) -> base::Result<ActionStarted> {
        int64_t port = in->flags.listenPort;
        base::Result<std::vector<json>> maps = servicesToMaps(lb.services);
        if (!maps.ok()) return maps.error();
        bool matched = false;
        // Every service on that port is updated, not only the first. The list is sent even when no
        // option flag was given and apply changes nothing.
        for (json& s : *maps) {
          if (listenPortOf(s) != port) continue;
          matched = true;
          if (base::Error err = in->flags.apply(*in->cmd, s)) return err;
        }
        if (!matched) {
          return base::Errorf("load balancer {} has no service on port {}", lb.id, port);
        }
        return sendMaps(
            ctx, c, lb, *maps,
            fmt::format("Service on port {} of load balancer {} updated\n", port, lb.id));
      },
      .flags =
          [in](cmd::Command& cmd) {
            in->cmd = &cmd;
            in->flags.add(cmd);
          },
  };
}

Verb<LoadBalancer> deleteServiceVerb() {
  auto port = std::make_shared<int64_t>(0);
  return {
      .use = "delete-service --listen-port <port> <load-balancer>",
      .help = "Delete a service from a load balancer",
      .run = [port](const base::Context& ctx, CLI& c, const LoadBalancer& lb,
                    const cmd::Args&) -> base::Result<ActionStarted> {
        // Works on the typed list directly, since nothing is edited. Starting from Empty keeps the
        // list set when the last service is removed.
        api::List<LBService> kept = api::List<LBService>::Empty();
        for (const LBService& s : lb.services) {
          // All services on the port are dropped, so duplicates are removed together.
          if (s.listen_port != *port) kept.push_back(s);
        }
        // An unchanged size means nothing was removed: services on 80 and 443 with --listen-port
        // 8080 keep 2 of 2 and fail here.
        if (kept.size() == lb.services.size()) {
          return base::Errorf("load balancer {} has no service on port {}", lb.id, *port);
        }
        return startedBy(
            setLBServices(c, ctx, lb.id, std::move(kept), ""),
            fmt::format("Service on port {} deleted from load balancer {}\n", *port, lb.id));
      },
      .flags =
          [port](cmd::Command& cmd) {
            // Only --listen-port is needed, and no other service flag is read.
            required(
                cmd.Flags().Int(port.get(), "listen-port", 0, 0, "listen port of the service"));
          },
  };
}

}  // namespace

void addLBServiceCmds(CLI& c, cmd::Command& group,
                      const std::shared_ptr<KindOf<api::LoadBalancer>>& r) {
  addVerbs<LoadBalancer>(c, group, r, {addServiceVerb(), updateServiceVerb(), deleteServiceVerb()});
}

}  // namespace vyr::cli
