// The firewall rules file. Rules that read are checked one by one, keyed, and written as the
// request body would carry them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.h"
#include "cli/firewall/rules.h"
#include "vyr/base/errors.h"
#include "vyr/output/json.h"

using namespace vyr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto rules = cli::ReadRules(text);
  if (!rules.ok()) {
    FUZZ_CHECK(rules.error().Is<base::UsageError>());
    return 0;
  }
  for (const api::FirewallRule& r : *rules) {
    cli::validateRule(r).Ignore();
    cli::ruleKey(r);
  }
  output::EncodeJSON(*rules).ok();
  return 0;
}
