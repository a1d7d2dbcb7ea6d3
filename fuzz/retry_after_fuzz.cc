// The Retry-After value of a rate-limited reply: seconds or an HTTP date, always a wait of 1 to
// 60 seconds.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.h"
#include "vyr/http/http_doer.h"

using namespace vyr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // A fixed clock (2024-05-01 12:00:00 UTC), so a date gives the same wait on every run.
  auto now = std::chrono::system_clock::from_time_t(1714564800);
  base::Duration d = http::retryAfter(text, now);
  FUZZ_CHECK(d >= std::chrono::seconds(1));
  FUZZ_CHECK(d <= std::chrono::seconds(60));
  return 0;
}
