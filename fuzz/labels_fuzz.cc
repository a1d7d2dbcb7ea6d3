// Label arguments ("key=value", comma lists, repeated flags) and label selectors.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "vyr/base/errors.h"
#include "vyr/output/labels.h"

using namespace vyr;

// Feeds the same text to the single-label parser, the repeated-flag parser and the selector
// checks; any key or value that parses must pass the key and value matchers, and any rejection
// must be a usage error.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  auto one = output::ParseLabel(text);
  if (one.ok()) {
    FUZZ_CHECK(output::matchLabelKey(one->first));
    FUZZ_CHECK(output::matchLabelValue(one->second));
  } else {
    FUZZ_CHECK(one.error().Is<base::UsageError>());
  }

  // The values of a repeated flag: the input's lines.
  std::vector<std::string> args;
  // Uses <= so the text after the last newline is always kept: "a\n" gives the args "a" and "",
  // and empty input gives one empty arg.
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    args.emplace_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  auto many = output::ParseLabels(args);
  if (many.ok()) {
    for (const auto& [k, v] : *many) {
      FUZZ_CHECK(output::matchLabelKey(k));
      FUZZ_CHECK(output::matchLabelValue(v));
    }
  } else {
    FUZZ_CHECK(many.error().Is<base::UsageError>());
  }

  base::Error sel = output::ValidateSelector(text);
  // An empty error means the selector is valid.
  FUZZ_CHECK(!sel || sel.Is<base::UsageError>());
  // Its result is not checked; the call only has to run without crashing.
  output::matchSelectorTerm(text);
  return 0;
}
