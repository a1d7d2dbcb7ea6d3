// The primary, floating and Elastic IPs and NAT gateways of the address tables, and their
// fixture: servers web-1 (7) and db-1 (8) are always there.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "unit/cli/group_commands.h"

namespace vyr::testing::ip_commands {

using nlohmann::json;

// The server web-1 looked up by name.
inline const Sent kServerByName = {"GET", "/v1/servers", "page=1&per_page=50&name=web-1", ""};

inline json With(json rec, const json& members) {
  rec.update(members);
  return rec;
}

// The records of each address kind as the tests seed them: the members every table shows,
// each replaced where members holds it. Every address record is in lok1, unlabelled, and 3h old.
inline json AddressRecord(int id, const std::string& name, const json& own, const json& members) {
  json rec = {{"id", id},
              {"name", name},
              {"location", "lok1"},
              {"labels", json::object()},
              {"created", RFC3339(kH3)}};
  return With(With(std::move(rec), own), members);
}

inline json PrimaryIP(int id, const std::string& name, const json& ip,
                      const json& members = json::object()) {
  return AddressRecord(id, name,
                       {{"ip", ip},
                        {"assignee_id", nullptr},
                        {"type", "ipv4"},
                        {"auto_delete", true},
                        {"blocked", false}},
                       members);
}

inline json FloatingIP(int id, const std::string& name, const json& ip,
                       const json& members = json::object()) {
  return AddressRecord(id, name,
                       {{"ip", ip},
                        {"server", nullptr},
                        {"type", "ipv4"},
                        {"description", ""},
                        {"blocked", false},
                        {"protection", {{"delete", false}}}},
                       members);
}

inline json NatGateway(int id, const std::string& name, const json& members = json::object()) {
  return AddressRecord(id, name,
                       {{"status", "running"},
                        {"network", 3},
                        {"private_ip", "10.0.0.1"},
                        {"public_ip", "203.0.113.77"}},
                       members);
}

inline json ElasticIP(int id, const std::string& name, const json& ip,
                      const json& members = json::object()) {
  return AddressRecord(
      id, name, {{"ip", ip}, {"server", nullptr}, {"protection", {{"delete", false}}}}, members);
}

class IPTest : public GroupCommandsTest {
 protected:
  using Sents = std::vector<Sent>;
  using Args = std::vector<std::string>;
  using Paths = std::vector<std::pair<std::string, std::string>>;

  void SetUp() override {
    GroupCommandsTest::SetUp();
    fake_->Seed({{"servers", {{{"id", 7}, {"name", "web-1"}}, {{"id", 8}, {"name", "db-1"}}}}});
  }

  // The requests since the last seed or ClearLog: method and path.
  Paths paths() {
    Paths out;
    for (const auto& [method, path, query, body] : sent()) out.emplace_back(method, path);
    return out;
  }
  bool posted() {
    for (const auto& [method, path, query, body] : sent()) {
      if (method == "POST") return true;
    }
    return false;
  }
  int lastAction() {
    return fake_->Control("GET", "/__control/state")["actions"].back()["id"].get<int>();
  }
  std::string announced(const std::string& command, const std::string& resource) {
    return "Action " + std::to_string(lastAction()) + " (" + command + ") started (" + resource +
           ")\n";
  }
};

}  // namespace vyr::testing::ip_commands
