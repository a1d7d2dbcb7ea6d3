// Tests of eight bytes at once, for the loops that scan text for the few bytes that need
// care (quotes, backslashes, control characters) and copy the rest in runs.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vyr::base {

inline constexpr uint64_t kEachByte = 0x0101010101010101ULL;
inline constexpr uint64_t kHighBits = 0x8080808080808080ULL;

// The eight bytes at p (which must have eight readable bytes).
inline uint64_t LoadWord(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Non-zero when some byte of w is below n (n at most 128).
inline constexpr uint64_t AnyByteBelow(uint64_t w, unsigned char n) {
  return (w - kEachByte * n) & ~w & kHighBits;
}

// Non-zero when some byte of w equals c.
inline constexpr uint64_t AnyByteIs(uint64_t w, unsigned char c) {
  uint64_t x = w ^ (kEachByte * c);
  return (x - kEachByte) & ~x & kHighBits;
}

// Non-zero when some byte of w is 0x80 or above.
inline constexpr uint64_t AnyHighByte(uint64_t w) { return w & kHighBits; }

// The position (0 to 7, in memory order) of the first byte that a non-zero result of the
// tests above flags. The flag of the first such byte is exact (only later ones may be
// flagged without cause), so the bytes before it are certainly plain.
inline int FirstFlagged(uint64_t mask) {
  if constexpr (std::endian::native == std::endian::little) {
    return std::countr_zero(mask) / 8;
  } else {
    return std::countl_zero(mask) / 8;
  }
}

// Non-zero when some byte of w is a control character, a double quote or a backslash: the
// bytes that end a run of plain text inside a JSON string.
inline constexpr uint64_t AnyJSONSpecial(uint64_t w) {
  return AnyByteBelow(w, 0x20) | AnyByteIs(w, '"') | AnyByteIs(w, '\\');
}

// The position (0 to 15) of the first of the sixteen bytes at p (which must be readable) that
// is a control character, a double quote, a backslash or a byte from 0x80 up; 16 when none is.
inline int FirstSpecialOrHigh16(const char* p) {
#if defined(__SSE2__)
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i m =
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
  // v <= 0x1F as unsigned bytes: the smaller of v and 0x1F is v itself.
  m = _mm_or_si128(m, _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v));
  auto bits = static_cast<unsigned>(_mm_movemask_epi8(m) | _mm_movemask_epi8(v));
  return bits == 0 ? 16 : std::countr_zero(bits);
#else
  for (int half = 0; half < 16; half += 8) {
    uint64_t w = LoadWord(p + half);
    uint64_t special = AnyJSONSpecial(w) | AnyHighByte(w);
    if (special != 0) return half + FirstFlagged(special);
  }
  return 16;
#endif
}

// Copies n bytes from s to d (not overlapping). Short runs, the usual case for keys and
// values, are copied inline in two overlapping loads instead of through a call.
inline void CopyBytes(char* d, const char* s, std::size_t n) {
  if (n >= 16) {
    std::memcpy(d, s, n);
  } else if (n >= 8) {
    uint64_t a = LoadWord(s);
    uint64_t b = LoadWord(s + n - 8);
    std::memcpy(d, &a, 8);
    std::memcpy(d + n - 8, &b, 8);
  } else if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, s, 4);
    std::memcpy(&b, s + n - 4, 4);
    std::memcpy(d, &a, 4);
    std::memcpy(d + n - 4, &b, 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) d[i] = s[i];
  }
}

// Whether the n bytes at a and at b are the same, by the same loads as CopyBytes.
inline bool SameBytes(const char* a, const char* b, std::size_t n) {
  if (n >= 16) return std::memcmp(a, b, n) == 0;
  if (n >= 8) {
    return LoadWord(a) == LoadWord(b) && LoadWord(a + n - 8) == LoadWord(b + n - 8);
  }
  if (n >= 4) {
    uint32_t a1, b1, a2, b2;
    std::memcpy(&a1, a, 4);
    std::memcpy(&b1, b, 4);
    std::memcpy(&a2, a + n - 4, 4);
    std::memcpy(&b2, b + n - 4, 4);
    return a1 == b1 && a2 == b2;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace vyr::base
