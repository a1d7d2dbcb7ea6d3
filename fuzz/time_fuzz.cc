// RFC 3339 times as the API sends them: a parsed time prints as a text that parses back to the
// same instant at the same offset, and the arithmetic on it stays defined.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "vyr/base/time.h"

using namespace vyr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  base::Result<base::Time> t = base::Time::Parse(text);
  if (!t.ok()) return 0;
  std::string printed = t->Format();
  base::Result<base::Time> again = base::Time::Parse(printed);
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(*again == *t);
  FUZZ_CHECK(again->Offset() == t->Offset());
  t->Year();
  t->Sub(base::Time::FromUnix(1714564800));
  base::Time::FromUnix(0).Sub(*t);
  t->Add(std::chrono::hours(24 * 365));
  t->Add(-std::chrono::hours(24 * 365));
  return 0;
}
