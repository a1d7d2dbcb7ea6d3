// The load balancers, services and targets of the load-balancer tables and their fixture.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "unit/cli/group_commands.h"

namespace vyr::testing::load_balancer_commands {

using nlohmann::json;

// Builds the JSON records the load-balancer tests seed into the fake service and the request
// tuples they expect to be logged. Http80, Tcp443 and Tcp8443 are three services of falling
// completeness, Targets gives one target of each kind, and LB overlays given members on a default
// record. The fixture's seedTwo stores two load balancers built from these along with servers and
// networks, and its helpers read the fake's last action and stored records back for assertions.
inline json Http80() {
  return {{"destination_port", 8080},
          {"health_check",
           {{"http", {{"path", "/health"}, {"status_codes", {"2??", "3??"}}}},
            {"interval", 15},
            {"port", 8080},
            {"protocol", "http"},
            {"retries", 3},
            {"timeout", 10}}},
          {"http", {{"sticky_sessions", true}}},
          {"listen_port", 80},
          {"protocol", "http"},
          {"proxyprotocol", true}};
}
inline json Tcp443() {
  return {{"health_check", {{"interval", 5}, {"protocol", "tcp"}}},
          {"listen_port", 443},
          {"protocol", "tcp"}};
}
inline json Tcp8443() {
  // A tcp service with empty http objects and an explicit destination port and proxyprotocol
  // false.
  return {{"destination_port", 9000}, {"health_check", {{"http", json::object()}}},
          {"http", json::object()},   {"listen_port", 8443},
          {"protocol", "tcp"},        {"proxyprotocol", false}};
}

inline json Targets() {
  // The server target has two health entries, and the other two have empty health arrays.
  return json::array(
      {{{"type", "server"},
        {"server", 42},
        {"health",
         {{{"address", "10.0.0.2"}, {"listen_port", 80}, {"status", "healthy"}},
          {{"address", "10.0.0.2"}, {"listen_port", 443}, {"status", "unhealthy"}}}}},
       {{"type", "label_selector"},
        {"label_selector", "role=web"},
        {"servers", {42, 43}},
        {"health", json::array()}},
       {{"type", "ip"}, {"ip", "10.0.0.9"}, {"health", json::array()}}});
}

// A load balancer record with these members over the defaults.
inline json LB(int id, const std::string& name, cli::TimePoint created,
               const json& members = json::object()) {
  json rec = {{"id", id},
              {"name", name},
              {"created", RFC3339(created)},
              {"status", "running"},
              {"algorithm", "round_robin"},
              {"load_balancer_type", "lb11"},
              {"location", "lok1"},
              {"network", nullptr},
              {"protection", {{"delete", false}}},
              {"public_net", {{"ipv4", nullptr}, {"ipv6", nullptr}}},
              {"services", json::array()},
              {"targets", json::array()},
              {"labels", json::object()}};
  // update replaces whole top-level members, so a given public_net or protection object replaces
  // the default's entirely rather than merging into it.
  rec.update(members);
  return rec;
}

// Each Sent holds method, path, an empty third field and the body; GETs have an empty body.
inline Sent Listed() { return {"GET", "/v1/load_balancers", "", ""}; }
inline Sent Got(int id) { return {"GET", "/v1/load_balancers/" + std::to_string(id), "", ""}; }
inline Sent Posted(int id, const std::string& action, const json& body = nullptr) {
  // A null body gives an empty request body, not the text "null".
  return {"POST", "/v1/load_balancers/" + std::to_string(id) + "/actions/" + action, "",
          body.is_null() ? "" : body.dump()};
}
inline Sent Polled(int id) { return {"GET", "/v1/actions/" + std::to_string(id), "", ""}; }

class LoadBalancerTest : public GroupCommandsTest {
 protected:
  using Sents = std::vector<Sent>;
  using Args = std::vector<std::string>;

  // lb-1 (3) with everything, lb-2 (4) with nothing; servers web-1 (42), db-1 (43) and the
  // networks backend (12) and front (13).
  void seedTwo(const json& services = Services3(), const json& network = 12) {
    // lb-1 takes the services and network given, by default all three services and network 12;
    // lb-2 overrides only status, type, location and algorithm.
    seed({{"networks", {{{"id", 12}, {"name", "backend"}}, {{"id", 13}, {"name", "front"}}}},
          {"servers",
           {{{"id", 42}, {"name", "web-1"}, {"labels", {{"role", "web"}}}},
            {{"id", 43}, {"name", "db-1"}, {"labels", {{"role", "db"}}}}}},
          {"load_balancers",
           {LB(3, "lb-1", kH3,
               {{"network", network},
                {"public_net", {{"ipv4", "203.0.113.4"}, {"ipv6", "2001:db8:3::1"}}},
                {"services", services},
                {"targets", Targets()},
                {"protection", {{"delete", true}}},
                {"labels", {{"env", "prod"}}}}),
            LB(4, "lb-2", kD2,
               {{"status", "starting"},
                {"load_balancer_type", "lb21"},
                {"location", "lok3"},
                {"algorithm", "least_connections"}})}}});
  }
  static json Services3() { return json::array({Http80(), Tcp443(), Tcp8443()}); }

  int lastAction() {
    // The ID of the last action in the fake's state, the one the most recent command started.
    return fake_->Control("GET", "/__control/state")["actions"].back()["id"].get<int>();
  }
  std::string waited(const std::string& command, int id = 3) {
    // The waiting text for the given command and load balancer, which defaults to lb-1 (3).
    return Waited(command, "load_balancer: " + std::to_string(id));
  }
  std::string announced(const std::string& command, int id = 3) {
    // The same announcement --no-wait prints: action ID from the fake, command and resource.
    return "Action " + std::to_string(lastAction()) + " (" + command +
           ") started (load_balancer: " + std::to_string(id) + ")\n";
  }
  // The fake's current stored record for that load balancer ID.
  json stored(int id = 3) { return record("load_balancers", id); }
};

}  // namespace vyr::testing::load_balancer_commands
