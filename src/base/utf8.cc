/*
 * ValidUTF8 checks that a string decodes cleanly. It skips ASCII in 64-byte and then 8-byte blocks
 * and uses DecodeRune only for other bytes. ToValidUTF8 copies the input and replaces each
 * undecodable byte with an encoded U+FFFD.
 */
#include "vyr/base/utf8.h"

#include <cstdint>
#include <cstring>

#include "vyr/base/strings.h"
#include "vyr/base/word.h"

namespace vyr::base {

bool ValidUTF8(std::string_view s) {
  const std::size_t n = s.size();
  for (std::size_t i = 0; i < n;) {
    // Runs of ASCII, the usual content: 64 bytes at a time, then eight.
    while (i + 64 <= n && Ascii64(s.data() + i)) i += 64;
    if (i == n) break;
    if (i + 8 <= n) {
      if (AnyHighByte(LoadWord(s.data() + i)) == 0) {
        i += 8;
        continue;
      }
    }
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    char32_t r = DecodeRune(s, i, &len);
    // DecodeRune signals a bad byte as U+FFFD with length 1; a real encoded U+FFFD has length 3
    // and passes.
    if (r == 0xFFFD && len == 1) return false;
    i += len;
  }
  return true;
}

std::string ToValidUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = 0;
    char32_t r = DecodeRune(s, i, &len);
    if (r == 0xFFFD && len == 1) {
      // Each bad byte gets its own replacement, so two stray bytes become two U+FFFD.
      out += "\xEF\xBF\xBD";
    } else {
      out.append(s.substr(i, len));
    }
    i += len;
  }
  return out;
}

}  // namespace vyr::base
