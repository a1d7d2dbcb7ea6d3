/*
 * Classifies code points: ASCII by direct tests, others by a binary search over the sorted
 * inclusive ranges from the included tables, and white space from a fixed list. TrimUnicodeSpace
 * drops white-space runes from both ends. It decodes forward at the start and steps back over
 * continuation bytes at the end.
 */
#include "vyr/base/unicode.h"

#include <algorithm>
#include <iterator>

#include "vyr/base/strings.h"

namespace vyr::base {

namespace {

struct Range {
  char32_t lo;
  char32_t hi;
};

#include "unicode_tables.inc"

template <std::size_t N>
bool inRanges(const Range (&table)[N], char32_t r) {
  // upper_bound finds the first range whose lo exceeds r, so the range before it is the only one
  // that can hold r; a point between two ranges lies above that range's hi.
  auto it = std::upper_bound(std::begin(table), std::end(table), r,
                             [](char32_t v, const Range& x) { return v < x.lo; });
  return it != std::begin(table) && r <= std::prev(it)->hi;
}

}  // namespace

bool IsLetter(char32_t r) {
  // Setting bit 0x20 folds 'A'..'Z' onto 'a'..'z', so one range test covers both cases.
  if (r < 0x80) return (r | 0x20) >= 'a' && (r | 0x20) <= 'z';
  return inRanges(kLetters, r);
}

bool IsDecimalDigit(char32_t r) {
  if (r < 0x80) return r >= '0' && r <= '9';
  return inRanges(kDigits, r);
}

bool IsUnicodeSpace(char32_t r) {
  switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

std::string_view TrimUnicodeSpace(std::string_view s) {
  // Leading: decode forward.
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t len;
    char32_t r = DecodeRune(s, i, &len);
    if (!IsUnicodeSpace(r)) break;
    i += len;
  }
  s.remove_prefix(i);
  // Trailing: step back over one sequence at a time.
  while (!s.empty()) {
    std::size_t start = s.size() - 1;
    // Backs up over at most three continuation bytes, the most a four-byte sequence has.
    while (start > 0 && s.size() - start < 4 &&
           (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
      --start;
    }
    std::size_t len;
    char32_t r = DecodeRune(s, start, &len);
    // If the decoded sequence does not end exactly at the end, as with stray continuation bytes,
    // trimming stops there.
    if (start + len != s.size() || !IsUnicodeSpace(r)) break;
    s.remove_suffix(len);
  }
  return s;
}

}  // namespace vyr::base
