// The API's error body of a reply with status 400 or above. The first two bytes give the status
// (400 to 599), the rest is the body. The error's text is always built.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "vyr/api/error.h"

using namespace vyr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  int status = 400 + (data[0] * 256 + data[1]) % 200;
  std::string_view body(reinterpret_cast<const char*>(data + 2), size - 2);
  base::Error e = api::parseAPIError(status, body);
  FUZZ_CHECK(e);
  const auto* info = e.As<api::APIError>();
  FUZZ_CHECK(info != nullptr);
  FUZZ_CHECK(info->StatusCode == status);
  FUZZ_CHECK(!info->Code.empty());
  std::string text = e.Message();
  FUZZ_CHECK(!text.empty());
  return 0;
}
