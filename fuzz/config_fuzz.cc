// The TOML configuration file: whatever Decode accepts is written by Encode as a text that
// Decode reads back to the same configuration.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "vyr/base/errors.h"
#include "vyr/config/config.h"

using namespace vyr;

namespace {

bool same(const config::Config& a, const config::Config& b) {
  if (a.ActiveContext != b.ActiveContext || a.Contexts.size() != b.Contexts.size()) return false;
  for (std::size_t i = 0; i < a.Contexts.size(); ++i) {
    const config::Context& x = a.Contexts[i];
    const config::Context& y = b.Contexts[i];
    if (x.Name != y.Name || x.Token != y.Token || x.Endpoint != y.Endpoint) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > config::kMaxFileSize) return 0;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  base::Result<config::Config> cfg = config::Decode(text);
  if (!cfg.ok()) return 0;
  std::string encoded = config::Encode(*cfg);
  base::Result<config::Config> again = config::Decode(encoded);
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(same(*again, *cfg));
  FUZZ_CHECK(config::Encode(*again) == encoded);
  return 0;
}
