// Tests of eight, sixteen or 64 bytes at once, for the loops that scan text for the few bytes
// that need care (quotes, backslashes, control characters) and copy the rest in runs.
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

// The kernels below test 16 or 64 bytes at once. Each is written twice, under its own name:
// in SSE2 (sse2::, where the target has it) and a byte or a word at a time (portable::, in
// every build), which the tests hold to the SSE2 form. The unqualified name is the one the
// product uses: the SSE2 form where there is one, the portable one in the plain build.

// The bytes of a block of 64 that the JSON indenter looks at, a bit per byte (bit i for byte
// i): a string's quotes and backslashes, and the brackets, commas and colons, which are only
// structure outside the strings; with codes, control characters (the first bytes of key
// codes) are structure too.
struct Stops {
  uint64_t quotes = 0;
  uint64_t backslashes = 0;
  uint64_t structure = 0;
  friend bool operator==(const Stops&, const Stops&) = default;
};

namespace portable {

// The position (0 to 15) of the first of the sixteen bytes at p (which must be readable) that
// is a control character, a double quote, a backslash or a byte from 0x80 up; 16 when none is.
inline int FirstSpecialOrHigh16(const char* p) {
  for (int half = 0; half < 16; half += 8) {
    uint64_t w = LoadWord(p + half);
    uint64_t special = AnyJSONSpecial(w) | AnyHighByte(w);
    if (special != 0) return half + FirstFlagged(special);
  }
  return 16;
}

// The number of ASCII digits the sixteen readable bytes at p start with.
inline int LeadingDigits16(const char* p) {
  int n = 0;
  while (n < 16 && p[n] >= '0' && p[n] <= '9') ++n;
  return n;
}

// Whether the 64 readable bytes at p are all below 0x80.
inline bool Ascii64(const char* p) {
  uint64_t any = 0;
  for (int k = 0; k < 64; k += 8) any |= LoadWord(p + k);
  return (any & kHighBits) == 0;
}

// The stops of the 64 readable bytes at p.
inline Stops StopsOf64(const char* p, bool codes) {
  Stops s;
  for (int i = 0; i < 64; ++i) {
    uint64_t bit = uint64_t{1} << i;
    if (codes && static_cast<unsigned char>(p[i]) < 0x20) {
      s.structure |= bit;
      continue;
    }
    switch (p[i]) {
      case '"':
        s.quotes |= bit;
        break;
      case '\\':
        s.backslashes |= bit;
        break;
      case '{':
      case '}':
      case '[':
      case ']':
      case ',':
      case ':':
        s.structure |= bit;
        break;
      default:
        break;
    }
  }
  return s;
}

}  // namespace portable

#if defined(__SSE2__)
namespace sse2 {

inline int FirstSpecialOrHigh16(const char* p) {
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i m =
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
  // v <= 0x1F as unsigned bytes: the smaller of v and 0x1F is v itself.
  m = _mm_or_si128(m, _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v));
  auto bits = static_cast<unsigned>(_mm_movemask_epi8(m) | _mm_movemask_epi8(v));
  return bits == 0 ? 16 : std::countr_zero(bits);
}

inline int LeadingDigits16(const char* p) {
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Bytes from 0x80 up compare as negative, so below '0'.
  __m128i other =
      _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8('0')), _mm_cmpgt_epi8(v, _mm_set1_epi8('9')));
  return std::countr_zero(static_cast<unsigned>(_mm_movemask_epi8(other)) | 0x10000u);
}

// Sixteen bytes a load, the high bits of four loads tested at once.
inline bool Ascii64(const char* p) {
  auto load = [p](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k)); };
  __m128i any = _mm_or_si128(_mm_or_si128(load(0), load(16)), _mm_or_si128(load(32), load(48)));
  return _mm_movemask_epi8(any) == 0;
}

inline Stops StopsOf64(const char* p, bool codes) {
  Stops s;
  const __m128i coded = codes ? _mm_set1_epi8(-1) : _mm_setzero_si128();
  for (int i = 0; i < 64; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // With the 0x20 bit set, "[" and "{" are both 0x7B, "]" and "}" both 0x7D; no other
    // byte becomes either.
    __m128i lower = _mm_or_si128(v, _mm_set1_epi8(0x20));
    __m128i m =
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(',')), _mm_cmpeq_epi8(v, _mm_set1_epi8(':')));
    m = _mm_or_si128(m, _mm_cmpeq_epi8(lower, _mm_set1_epi8('{')));
    m = _mm_or_si128(m, _mm_cmpeq_epi8(lower, _mm_set1_epi8('}')));
    __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
    m = _mm_or_si128(m, _mm_and_si128(control, coded));
    auto bits = [](__m128i x) { return static_cast<uint64_t>(_mm_movemask_epi8(x)); };
    s.quotes |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('"'))) << i;
    s.backslashes |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))) << i;
    s.structure |= bits(m) << i;
  }
  return s;
}

}  // namespace sse2
#endif

#if defined(__SSE2__) && !defined(VYR_PLAIN)
using sse2::Ascii64;
using sse2::FirstSpecialOrHigh16;
using sse2::LeadingDigits16;
using sse2::StopsOf64;
#else
using portable::Ascii64;
using portable::FirstSpecialOrHigh16;
using portable::LeadingDigits16;
using portable::StopsOf64;
#endif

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
