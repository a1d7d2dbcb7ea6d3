// Reading JSON replies: the one adapter over the JSON library's parser, and decoding of
// a whole reply body into a record.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "vyr/api/limits.h"
#include "vyr/base/error.h"

namespace vyr::api {

// The first of the reading limits (limits.h) that a text goes beyond, in the order of the text.
enum class ShapeFault { kNone, kTooDeep, kTooManyValues, kTooManyObjects };

// Which limit text goes beyond, if any (brackets and commas in strings do not count; nor do
// the objects and values of a stack document, the object of a "spec" or "applied_spec" member,
// though its nesting does). Cheap: one pass over the bytes, no parse. The text need not be
// well-formed.
ShapeFault CheckShape(std::string_view text);

// Parses text holding exactly one JSON value (white space around it allowed), within the
// reading limits. Byte sequences that are not valid UTF-8 are read as U+FFFD. Never throws.
base::Result<nlohmann::json> ParseJSON(std::string_view text);

// Parses text and decodes it into a new T (any record with a Decode member).
template <class T>
base::Result<T> DecodeJSON(std::string_view text) {
  base::Result<nlohmann::json> j = ParseJSON(text);
  if (!j) return j.error();
  T out{};
  if (base::Error err = out.Decode(*j)) return err;
  return out;
}

}  // namespace vyr::api
