// What a scalar of a stack document reads as: the YAML core schema for a plain scalar, a text
// for a quoted one, what its tag says for one tagged; and its identity as a mapping key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cli/stack/document_read.h"
#include "vyr/base/error.h"

namespace vyr::cli::detail {

// The prefix of the tags of the YAML schema's own types (!!int is this and "int").
inline constexpr std::string_view kDocTagPrefix = "tag:yaml.org,2002:";

// What one scalar node reads as.
struct DocScalar {
  enum Kind { kNull, kBool, kInt, kUint, kFloat, kText, kTime } kind = kText;
  bool b = false;
  int64_t i = 0;
  uint64_t u = 0;
  double f = 0;
  bool outOfRange = false;  // a float whose magnitude no double holds
  std::string text;         // the text, the RFC 3339 time, or the number as written
};

// What a scalar reads as: under the core schema when it is plain and untagged, as a text when
// it is quoted, a block or has a tag of its own, as the tag says under a tag of the schema.
base::Result<DocScalar> readDocScalar(std::string_view s, std::string_view tag, bool plain,
                                      const DocMark& m);

// The identity of a mapping key for the duplicate check: equal values give equal texts.
std::string docKeyIdentity(const DocScalar& k);

}  // namespace vyr::cli::detail
