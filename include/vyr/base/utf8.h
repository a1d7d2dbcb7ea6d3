// UTF-8 validity.
#pragma once

#include <string>
#include <string_view>

namespace vyr::base {

// True when s is well-formed UTF-8 (no stray, truncated, overlong or surrogate sequences).
bool ValidUTF8(std::string_view s);

// s with each byte that is not part of a valid UTF-8 sequence replaced by U+FFFD, as the JSON
// writer writes it.
std::string ToValidUTF8(std::string_view s);

}  // namespace vyr::base
