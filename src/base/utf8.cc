#include "vyr/base/utf8.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vyr/base/strings.h"

namespace vyr::base {

bool ValidUTF8(std::string_view s) {
  const std::size_t n = s.size();
  for (std::size_t i = 0; i < n;) {
    // Runs of ASCII, the usual content: 64 bytes at a time, then eight.
#if defined(__SSE2__)
    // Sixteen bytes a load, the high bits of four loads tested at once.
    while (i + 64 <= n) {
      auto load = [&](std::size_t k) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i + k));
      };
      __m128i any = _mm_or_si128(_mm_or_si128(load(0), load(16)), _mm_or_si128(load(32), load(48)));
      if (_mm_movemask_epi8(any) != 0) break;
      i += 64;
    }
    if (i == n) break;
#else
    if (i + 64 <= n) {
      uint64_t any = 0;
      for (std::size_t k = 0; k < 64; k += 8) {
        uint64_t w;
        std::memcpy(&w, s.data() + i + k, 8);
        any |= w;
      }
      if ((any & 0x8080808080808080ULL) == 0) {
        i += 64;
        continue;
      }
    }
#endif
    if (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      if ((w & 0x8080808080808080ULL) == 0) {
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
      out += "\xEF\xBF\xBD";
    } else {
      out.append(s.substr(i, len));
    }
    i += len;
  }
  return out;
}

}  // namespace vyr::base
