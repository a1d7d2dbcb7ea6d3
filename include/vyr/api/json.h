// Reading JSON replies: the one adapter over the JSON library's parser, and decoding of
// a whole reply body into a record.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "vyr/base/error.h"

namespace vyr::api {

// Arrays and objects nested deeper than this are refused before parsing: the value tree's
// copies and writers recurse, a stack frame or more per level, and the limit keeps that well
// inside a small stack (also in the sanitizer build, whose frames are larger).
inline constexpr int kMaxJSONDepth = 1000;

// True when text nests arrays and objects deeper than kMaxJSONDepth (brackets in strings do
// not count). Cheap: one pass over the bytes, no parse.
bool NestedTooDeep(std::string_view text);

// Parses text holding exactly one JSON value (white space around it allowed). Byte
// sequences that are not valid UTF-8 are read as U+FFFD. Never throws.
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
