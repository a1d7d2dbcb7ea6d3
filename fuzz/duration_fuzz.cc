// Durations as typed on the command line: a parsed duration prints as a text that parses back
// to the same duration.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "vyr/base/duration.h"

using namespace vyr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  base::Result<base::Duration> d = base::ParseDuration(text);
  if (!d.ok()) return 0;
  std::string printed = base::FormatDuration(*d);
  base::Result<base::Duration> again = base::ParseDuration(printed);
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(*again == *d);
  return 0;
}
