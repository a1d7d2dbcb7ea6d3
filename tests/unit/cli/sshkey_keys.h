// The test keys of the ssh-key tables and their fixture.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "unit/cli/commands_fixture.h"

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

class SSHKeyTest : public CommandsTest {
 protected:
  void seedKeys(const nlohmann::json& keys) { seedKinds({{"ssh_keys", keys}}); }
  nlohmann::json keys() { return stored("ssh_keys"); }
};

}  // namespace vyr::testing
