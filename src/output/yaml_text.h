// How the YAML emitter writes one text: the style rules and their escapes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "vyr/base/strings.h"
#include "vyr/output/yaml.h"

namespace vyr::output::detail {

// The character at byte i of s and, in *len, the bytes it takes (one for ASCII).
inline char32_t decodeAt(std::string_view s, std::size_t i, std::size_t* len) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    *len = 1;
    return c;
  }
  return base::DecodeRune(s, i, len);
}

// Writes s in its style (ChooseYamlStyle); a literal block puts its lines at lineIndent
// blanks. Returns true when the text ended its own line (a literal block does).
bool appendText(std::string& out, std::string_view s, std::size_t lineIndent);
// The same in a style already chosen for s.
bool appendStyled(std::string& out, std::string_view s, YamlStyle style, std::size_t lineIndent);

// A number as YAML writes it: its shortest double form, .nan, .inf or -.inf.
void appendNumber(std::string& out, double d);

// Whether s holds a line feed, a carriage return, U+0085, U+2028 or U+2029.
bool hasLineBreak(std::string_view s);

}  // namespace vyr::output::detail
