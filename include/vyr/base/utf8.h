// UTF-8 validity.
#pragma once

#include <string_view>

namespace vyr::base {

// True when s is well-formed UTF-8 (no stray, truncated, overlong or surrogate sequences).
bool ValidUTF8(std::string_view s);

}  // namespace vyr::base
