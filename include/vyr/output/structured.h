// JSON or YAML output by the chosen format.
#pragma once

#include "vyr/base/error.h"
#include "vyr/base/io.h"
#include "vyr/output/json.h"
#include "vyr/output/options.h"
#include "vyr/output/yaml.h"

namespace vyr::output {

// YAML for OutputFormat::kYAML, otherwise JSON. v is anything EncodeValue takes: a
// record with Encode, a list, a map with text keys, an optional value, a text, a number,
// a boolean, a time or a free-form value. JSON streams straight from the value.
template <class T>
base::Error Structured(base::Writer& w, OutputFormat format, const T& v) {
  if (format == OutputFormat::kYAML) return YAML(w, v);
  return JSON(w, v);
}

}  // namespace vyr::output
