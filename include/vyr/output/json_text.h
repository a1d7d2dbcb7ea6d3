// A value's JSON text as one string, for the code that needs no more of the JSON writer (json.h)
// than that: request bodies, a value read back as a tree.
#pragma once

#include <functional>
#include <string>

#include "vyr/base/error.h"
#include "vyr/output/encode.h"
#include "vyr/output/encoder.h"

namespace vyr::output {

struct JsonOptions {
  // Two blanks per nesting level, one member or element per line; else compact.
  bool indent = false;
  // "<", ">" and "&" as \u003c, \u003e and \u0026.
  bool escapeHTML = true;

  // What API request bodies use: compact, HTML characters escaped.
  static JsonOptions Compact() { return {}; }
  // What the program prints: indented, HTML characters as they are.
  static JsonOptions Indented() { return {true, false}; }
};

// The JSON text that write writes into an encoder of opts, or the encoding failure.
base::Result<std::string> EncodeJSONWith(JsonOptions opts,
                                         const std::function<void(Encoder&)>& write);

// The compact JSON text of v (request bodies), or the encoding failure.
template <class T>
base::Result<std::string> EncodeJSON(const T& v, JsonOptions opts = JsonOptions::Compact()) {
  return EncodeJSONWith(opts, [&v](Encoder& e) { EncodeValue(e, v); });
}

}  // namespace vyr::output
