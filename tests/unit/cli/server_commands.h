// What the in-process tests of the server commands share: server records with every member
// and with none, the requests a lookup and a wait send, and the ID the fake gives next.
#pragma once

#include <string>
#include <vector>

#include "group_commands.h"

namespace vyr::testing::server_commands {

using nlohmann::json;

// The creation times of the two servers: 3h and 45m old.
inline const cli::TimePoint kWebCreated = kRunNow - std::chrono::minutes(3 * 60 + 2);
inline const cli::TimePoint kBareCreated = kM45;

inline const json kLok3 = {{"city", "Lokstedt"},
                           {"country", "DE"},
                           {"description", "Lokstedt DC 3"},
                           {"id", 2},
                           {"name", "lok3"},
                           {"network_zone", "eu-central"},
                           {"status", "available"}};
inline const json kVS3 = {{"cores", 4},
                          {"cpu_type", "dedicated"},
                          {"deprecated", false},
                          {"description", "VS3: 4 vCPU, 8 GB RAM"},
                          {"disk", 80},
                          {"id", 3},
                          {"memory", 8},
                          {"name", "vs3"},
                          {"prices", json::array()}};
inline const json kUbuntu = {{"architecture", "x86"},
                             {"created", "2023-01-01T00:00:00Z"},
                             {"description", "Ubuntu 24.04"},
                             {"disk_size", 5},
                             {"id", 2},
                             {"labels", json::object()},
                             {"locations", {"lok3"}},
                             {"name", "ubuntu-24.04"},
                             {"os_flavor", "ubuntu"},
                             {"os_version", "24.04"},
                             {"protection", {{"delete", false}}},
                             {"status", "available"},
                             {"type", "system"}};

inline json With(json rec, const json& changes) {
  rec.update(changes);
  return rec;
}

// A server with every member set.
inline json Web(const json& changes = json::object()) {
  return With(
      {{"id", 42},
       {"name", "web-1"},
       {"status", "running"},
       {"created", RFC3339(kWebCreated)},
       {"server_type", kVS3},
       {"primary_disk_size", 160},
       {"public_net",
        {{"ipv4",
          {{"id", 501},
           {"ip", "203.0.113.7"},
           {"blocked", false},
           {"dns_ptr", "web-1.example.com"}}},
         {"ipv6", {{"id", 502}, {"ip", "2001:db8:7::/64"}, {"blocked", true}}},
         {"elastic_ip", {{"id", 77}, {"ip", "198.51.100.9"}}}}},
       {"primary_network", 9},
       {"private_net", {{{"ip", "10.0.0.2"}, {"network", 9}}, {{"ip", nullptr}, {"network", 12}}}},
       {"volumes", {301, 302}},
       {"floating_ips", json::array({401})},
       {"image", kUbuntu},
       {"location", kLok3},
       {"backup_window", "22-02"},
       {"placement_group", 5},
       {"rescue_enabled", true},
       {"locked", true},
       {"protection", {{"delete", true}}},
       {"labels", {{"role", "web"}, {"env", "prod"}}}},
      changes);
}

// A server with nothing optional: the fake's defaults (vs1 in lok1, no addresses).
inline json Bare(const json& changes = json::object()) {
  return With({{"id", 70}, {"name", "bare"}, {"status", "off"}, {"created", RFC3339(kBareCreated)}},
              changes);
}

inline Sent Listed(const std::string& name = "", int page = 1, const std::string& selector = "") {
  std::string query = "page=" + std::to_string(page) + "&per_page=50";
  if (!selector.empty()) query += "&label_selector=" + selector;
  if (!name.empty()) query += "&name=" + name;
  return {"GET", "/v1/servers", query, ""};
}

inline Sent Got(int id) { return {"GET", "/v1/servers/" + std::to_string(id), "", ""}; }
inline Sent Polled(int id) { return {"GET", "/v1/actions/" + std::to_string(id), "", ""}; }

inline std::string ServerWaited(const std::string& command,
                                const std::string& resources = "server: 42") {
  return Waited(command, resources);
}

class ServerCommandsTest : public GroupCommandsTest {
 protected:
  // Stores these servers in place of the fake's and the other kinds given; clears the log.
  void seedServers(const std::vector<json>& servers, json others = json::object()) {
    others["servers"] = servers;
    seed(others);
  }

  // The ID the fake gives to the next record it stores.
  int nextID() {
    return fake_->Seed({{"volumes", json::array({json::object()})}})["volumes"][0]["id"]
               .get<int>() +
           1;
  }
};

}  // namespace vyr::testing::server_commands
