// Reading JSON replies: the one adapter over the JSON library's parser, and decoding of
// a whole reply body into a record.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "vyr/base/error.h"

namespace vyr::api {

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
