// JSON or YAML output by the chosen format.
#pragma once

#include "vyr/base/error.h"
#include "vyr/base/io.h"
#include "vyr/output/encode.h"
#include "vyr/output/encoder.h"
#include "vyr/output/options.h"

namespace vyr::output {

// YAML for OutputFormat::kYAML, otherwise JSON, of what encode writes of the value at v (see
// Structured).
base::Error WriteStructured(base::Writer& w, OutputFormat format,
                            void (*encode)(Encoder& e, const void* v), const void* v);

// YAML for OutputFormat::kYAML, otherwise JSON. v is anything EncodeValue takes: a
// record with Encode, a list, a map with text keys, an optional value, a text, a number,
// a boolean, a time or a free-form value. JSON streams straight from the value.
template <class T>
base::Error Structured(base::Writer& w, OutputFormat format, const T& v) {
  return WriteStructured(
      w, format, [](Encoder& e, const void* p) { EncodeValue(e, *static_cast<const T*>(p)); }, &v);
}

}  // namespace vyr::output
