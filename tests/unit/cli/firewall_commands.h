// What the in-process tests of the firewall commands share: rules, firewall records, the
// requests they send and a fixture that seeds a firewall beside two servers.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "group_commands.h"

namespace vyr::testing::firewall_commands {

using nlohmann::json;

// Incoming tcp rule on port 22 from every IPv4 and IPv6 address; nlohmann::json keeps object keys
// sorted, so any body dumped from it lists description, direction, port, protocol, source_ips in
// that order, whatever order the code wrote them in.
inline const json kSSH = {{"description", "ssh"},
                          {"direction", "in"},
                          {"port", "22"},
                          {"protocol", "tcp"},
                          {"source_ips", {"0.0.0.0/0", "::/0"}}};
// Outgoing rule with no description member at all, unlike kPing, whose description is present but
// empty.
inline const json kDNSOut = {
    {"destination_ips", {"1.1.1.1/32"}}, {"direction", "out"}, {"port", "53"}, {"protocol", "udp"}};
// An icmp rule carries no port, and its empty description stays in the record.
inline const json kPing = {
    {"description", ""}, {"direction", "in"}, {"protocol", "icmp"}, {"source_ips", {"::/0"}}};

// Builds a firewall record as the fake API stores and returns it; created goes through RFC3339, so
// a TimePoint such as kH3 becomes the "3h" age shown by list and describe.
inline json Firewall(int id, const std::string& name, cli::TimePoint created,
                     const std::vector<json>& rules = {}, json appliedTo = json::array(),
                     json labels = json::object()) {
  return {{"id", id},
          {"name", name},
          {"created", RFC3339(created)},
          {"rules", rules},
          {"applied_to", appliedTo},
          {"labels", labels}};
}

// A reference by name such as "web" costs this one list request; a positive number such as 5 costs
// kGot instead.
inline const Sent kListed = {"GET", "/v1/firewalls", "", ""};
inline const Sent kGot = {"GET", "/v1/firewalls/5", "", ""};

// Expected set_rules request carrying the whole new rule list, for example SetRules({kSSH}) posts
// {"rules":[{"description":"ssh",...}]} to /v1/firewalls/5/actions/set_rules with an empty query.
inline Sent SetRules(const std::vector<json>& rules, int id = 5) {
  return {"POST", "/v1/firewalls/" + std::to_string(id) + "/actions/set_rules", "",
          json{{"rules", rules}}.dump()};
}

// The single request a command makes when it waits for action id, after the command has started
// it.
inline Sent ActionPoll(int id) { return {"GET", "/v1/actions/" + std::to_string(id), "", ""}; }

// The creation times of the firewalls: 3h, 2d and 45m old.
inline const cli::TimePoint kWeb = kH3, kDB = kD2, kBare = kM45;

class FirewallCommandsTest : public GroupCommandsTest {
 protected:
  void seedFirewalls(const std::vector<json>& firewalls, const json& servers = json::array()) {
    seed({{"firewalls", firewalls}, {"servers", servers}});
  }

  // Firewall 5 "web" beside servers 42 "web-1" and 43 "db-1", which the --server lookups of the
  // apply tests resolve.
  void seedWeb(const std::vector<json>& rules = {}, const json& appliedTo = json::array()) {
    seedFirewalls({Firewall(5, "web", kWeb, rules, appliedTo)},
                  {{{"id", 42}, {"name", "web-1"}, {"labels", {{"role", "web"}}}},
                   {{"id", 43}, {"name", "db-1"}, {"labels", {{"role", "db"}}}}});
  }

  // Writes a file below the run's home; its path.
  std::string file(const std::string& name, const std::string& text) {
    std::string path = vyr.home() + "/" + name;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is handed to a command.
    std::ofstream(path) << text;
    return path;
  }

  // The fake's whole stored state, read through its control endpoint.
  json state() { return fake_->Control("GET", "/__control/state"); }
  // Tests call this after run, so the newest action is the one the command just started.
  int lastAction() { return state()["actions"].back()["id"]; }
  json rulesNow(int id = 5) { return record("firewalls", id)["rules"]; }

  // Expected text of waiting for an action on firewall id, with the resource written as "firewall:
  // 5".
  static std::string waited(const std::string& command, int id = 5) {
    return Waited(command, "firewall: " + std::to_string(id));
  }
};

}  // namespace vyr::testing::firewall_commands
