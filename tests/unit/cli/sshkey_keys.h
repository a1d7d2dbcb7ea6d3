// The test keys of the ssh-key tables and their fixture.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "unit/cli/group_commands.h"

namespace vyr::testing {

// The creation times of the test keys: 3h, 2d and 45m before the runs' clock.
inline const char kLaptopTime[] = "2024-05-01T08:59:00Z";
inline const char kCITime[] = "2024-04-29T11:00:00Z";
inline const char kBareTime[] = "2024-05-01T11:14:50Z";

inline const char kKeyLaptop[] = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIGk5 laptop";
inline const char kKeyCI[] = "ssh-rsa AAAAB3NzaC1yc2EAAAADAQAB ci";

inline nlohmann::json Key(int id, const std::string& name, const std::string& created = kLaptopTime,
                          const std::string& fingerprint = "", const std::string& publicKey = "",
                          const nlohmann::json& labels = nlohmann::json::object()) {
  return {{"id", id},
          {"name", name},
          {"created", created},
          {"fingerprint", fingerprint},
          {"public_key", publicKey},
          {"labels", labels}};
}

inline nlohmann::json ThreeKeys() {
  return {
      Key(11, "laptop", kLaptopTime, "aa:bb:cc", kKeyLaptop, {{"team", "core"}, {"env", "prod"}}),
      Key(12, "ci-runner", kCITime, "dd:ee:ff:01", kKeyCI), Key(15, "", kBareTime)};
}

inline const std::string kKeysListed = "GET /v1/ssh_keys";

class SSHKeyTest : public GroupCommandsTest {
 protected:
  using Lines = std::vector<std::string>;
  using Args = std::vector<std::string>;

  // Stores these records as the SSH keys and clears the log.
  void seedKeys(const nlohmann::json& keys) { seed({{"ssh_keys", keys}}); }
  // The stored keys.
  nlohmann::json keys() { return fake_->Control("GET", "/__control/state")["ssh_keys"]; }

  // The requests received since the last seed or ClearLog, as "METHOD path?query" and the
  // body, when there is one, after a blank.
  Lines requests() {
    Lines lines;
    for (const auto& [method, path, query, body] : sent()) {
      lines.push_back(method + " " + path + (query.empty() ? "" : "?" + query) +
                      (body.empty() ? "" : " " + body));
    }
    return lines;
  }
};

}  // namespace vyr::testing
