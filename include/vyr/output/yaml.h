// Our YAML emitter: the exact text forms of every YAML document the program prints.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "vyr/base/error.h"
#include "vyr/base/io.h"
#include "vyr/output/encode.h"
#include "vyr/output/encoder.h"

namespace vyr::output {

// Appends the tree as one block-style YAML document (no markers, ending with a line break):
// two-blank indentation, map keys in natural order, each text in the first style that
// reads back as the same text (plain, single-quoted, double-quoted or a literal block).
void AppendYAML(std::string& out, const nlohmann::json& tree);

// How a text is written.
enum class YamlStyle { kPlain, kSingleQuoted, kDoubleQuoted, kLiteral };
YamlStyle ChooseYamlStyle(std::string_view s);

// True when a plain s would read back as something other than a text (null, a boolean, a
// number, a date or time, a base-60 number), or would make a reader fail: everything that
// the implicit types of YAML 1.1 and 1.2 readers match, whether or not its value exists.
bool YamlReadsAsNonText(std::string_view s);

// The parts of a date or time in the form YAML reads as one: a four-digit year, a one- or
// two-digit month and day that name a real day, alone; or with "T" or "t", a time of day
// (h:m:s, one or two digits each, an optional fraction) and a zone ("Z" or a signed hh:mm
// offset); or with a blank and a time of day without a zone.
struct YamlDate {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0;
  std::string_view fraction;  // the digits after the point, as written
  // '+' or '-' for an offset (its numbers as written, not checked); 0 for "Z" and for none.
  char offsetSign = 0;
  int offsetHour = 0, offsetMinute = 0;
};
// The parts of s, or nothing when s is not in that form (the view points into s).
std::optional<YamlDate> ReadYamlDate(std::string_view s);

// Whether s is a decimal number in the plain form that YAML reads as a float:
// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool YamlFloatForm(std::string_view s);

// The natural key order of maps: numbers inside keys compare as numbers.
bool YamlKeyLess(std::string_view a, std::string_view b);

// Writes v as one YAML document, from its JSON form (numbers as doubles, keys sorted).
// When the value cannot be encoded nothing is written. WriteYAML does it for what encode
// writes of the value at v.
base::Error WriteYAML(base::Writer& w, void (*encode)(Encoder& e, const void* v), const void* v);
template <class T>
base::Error YAML(base::Writer& w, const T& v) {
  return WriteYAML(
      w, [](Encoder& e, const void* p) { EncodeValue(e, *static_cast<const T*>(p)); }, &v);
}

}  // namespace vyr::output
