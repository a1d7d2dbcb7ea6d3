// Tests of eight bytes at once, for the loops that scan text for the few bytes that need
// care (quotes, backslashes, control characters) and copy the rest in runs.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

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

}  // namespace vyr::base
