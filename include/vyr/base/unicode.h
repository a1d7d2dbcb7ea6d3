// Unicode character classes: letters, decimal digits and white space.
#pragma once

#include <string_view>

namespace vyr::base {

// General categories Lu, Ll, Lt, Lm and Lo.
bool IsLetter(char32_t r);
// General category Nd.
bool IsDecimalDigit(char32_t r);
// The White_Space property: \t \n \v \f \r, blank, U+0085, U+00A0, U+1680, U+2000 to
// U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
bool IsUnicodeSpace(char32_t r);

// Removes leading and trailing Unicode white space.
std::string_view TrimUnicodeSpace(std::string_view s);

}  // namespace vyr::base
