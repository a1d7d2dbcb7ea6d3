// Stack documents in YAML and JSON (JSON is read as YAML). A document that reads is written
// in both formats, and each written text reads back to the same document (the YAML writer
// carries numbers as doubles, so numbers are compared as doubles there).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "check.h"
#include "cli/stack/document.h"
#include "vyr/base/errors.h"
#include "vyr/base/io.h"
#include "vyr/base/utf8.h"
#include "vyr/output/json.h"
#include "vyr/output/structured.h"

using namespace vyr;
using nlohmann::json;

namespace {

// The document with every number as a double and NaN as a marker, so equal documents compare
// equal whatever the number forms.
json asDoubles(const json& j) {
  if (j.is_number()) {
    double d = j.get<double>();
    if (std::isnan(d)) return "<nan>";
    return d;
  }
  if (j.is_array()) {
    json out = json::array();
    for (const json& e : j) out.push_back(asDoubles(e));
    return out;
  }
  if (j.is_object()) {
    json out = json::object();
    for (auto it = j.begin(); it != j.end(); ++it) out[it.key()] = asDoubles(it.value());
    return out;
  }
  return j;
}

// True when every text and key of j is valid UTF-8.
bool validText(const json& j) {
  if (j.is_string()) return base::ValidUTF8(j.get_ref<const std::string&>());
  if (j.is_array()) {
    for (const json& e : j) {
      if (!validText(e)) return false;
    }
  }
  if (j.is_object()) {
    for (auto it = j.begin(); it != j.end(); ++it) {
      if (!base::ValidUTF8(it.key()) || !validText(it.value())) return false;
    }
  }
  return true;
}

// The longest key of j as the JSON writer writes it, in bytes, quotes and escapes counted.
std::size_t longestKey(const json& j) {
  std::size_t most = 0;
  if (j.is_array()) {
    for (const json& e : j) most = std::max(most, longestKey(e));
  }
  if (j.is_object()) {
    for (auto it = j.begin(); it != j.end(); ++it) {
      base::Result<std::string> written = output::EncodeJSON(it.key());
      most = std::max({most, written.ok() ? written->size() : 0, longestKey(it.value())});
    }
  }
  return most;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  base::Result<cli::StackSpec> doc = cli::ReadStackSpec(text);
  if (!doc.ok()) {
    FUZZ_CHECK(doc.error().Is<base::UsageError>());
    return 0;
  }
  // What is read is what the API is sent: valid UTF-8 throughout.
  FUZZ_CHECK(validText(**doc));
  // YAML bounds an implicit key at 1024 characters: in the YAML form a key that long as
  // written (escapes counted; bytes, to be safe) need not read back. The JSON form always does.
  const bool longKey = longestKey(**doc) > 1024;
  for (output::OutputFormat format : {output::OutputFormat::kJSON, output::OutputFormat::kYAML}) {
    if (longKey && format == output::OutputFormat::kYAML) continue;
    base::StringWriter w;
    if (output::Structured(w, format, *doc)) continue;
    base::Result<cli::StackSpec> back = cli::ReadStackSpec(w.str());
    FUZZ_CHECK(back.ok());
    FUZZ_CHECK(asDoubles(**back) == asDoubles(**doc));
  }
  return 0;
}
