#include "vyr/base/visible.h"

#include <cstdint>

#include "vyr/base/strings.h"
#include "vyr/base/word.h"

namespace vyr::base {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Characters that would move the cursor, change the terminal's state or reorder what follows
// them on the line.
bool steers(char32_t r) {
  if (r < 0x20 || (r >= 0x7F && r <= 0x9F)) return true;
  return r == 0x061C || r == 0x200E || r == 0x200F || (r >= 0x202A && r <= 0x202E) ||
         (r >= 0x2066 && r <= 0x2069);
}

void appendEscape(std::string& out, char32_t r) {
  if (r < 0x80) {
    out += "\\x";
  } else {
    out += "\\u";
    out += kHex[(r >> 12) & 0xF];
    out += kHex[(r >> 8) & 0xF];
  }
  out += kHex[(r >> 4) & 0xF];
  out += kHex[r & 0xF];
}

// The wide ranges, a little generous where narrow and wide characters mix.
bool wide(char32_t r) {
  static constexpr char32_t kWide[][2] = {
      {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23F3},
      {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x26FF},
      {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x2757},
      {0x2795, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B55},   {0x2E80, 0x303E},
      {0x3041, 0xA4CF},   {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},
      {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},
      {0x16FE0, 0x18CFF}, {0x1AFF0, 0x1B2FF}, {0x1F000, 0x1FAFF}, {0x20000, 0x3FFFD},
  };
  if (r < 0x1100) return false;
  for (const auto& range : kWide) {
    if (r < range[0]) return false;
    if (r <= range[1]) return true;
  }
  return false;
}

// Non-zero when some byte of w is not printable ASCII.
uint64_t anyNotPrintable(uint64_t w) {
  return AnyByteBelow(w, 0x20) | AnyByteIs(w, 0x7F) | AnyHighByte(w);
}

}  // namespace

std::size_t DisplayColumns(std::string_view s) {
  std::size_t n = 0;
  std::size_t len = 1;
  for (std::size_t i = 0; i < s.size(); i += len) n += wide(DecodeRune(s, i, &len)) ? 2 : 1;
  return n;
}

std::string_view CutToColumns(std::string_view s, std::size_t columns) {
  std::size_t n = 0;
  std::size_t len = 1;
  for (std::size_t i = 0; i < s.size(); i += len) {
    n += wide(DecodeRune(s, i, &len)) ? 2 : 1;
    if (n > columns) return s.substr(0, i);
  }
  return s;
}

bool ShownAsIs(std::string_view s) {
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    if (anyNotPrintable(LoadWord(s.data() + i)) != 0) return false;
  }
  for (; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c >= 0x7F) return false;
  }
  return true;
}

void AppendVisible(std::string& out, std::string_view s, VisibleKeep keep) {
  std::size_t run = 0;  // start of the bytes not yet appended, all shown as they are
  std::size_t i = 0;
  while (i < s.size()) {
    // Printable ASCII, the usual text, is passed over eight bytes at a time.
    if (i + 8 <= s.size() && anyNotPrintable(LoadWord(s.data() + i)) == 0) {
      i += 8;
      continue;
    }
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x7F) {
      ++i;
      continue;
    }
    if ((c == '\n' && keep.lineFeed) || (c == '\t' && keep.tab)) {
      ++i;
      continue;
    }
    std::size_t len = 1;
    char32_t r = c < 0x80 ? c : DecodeRune(s, i, &len);
    bool invalid = r == 0xFFFD && len == 1;
    if (!invalid && !steers(r)) {
      i += len;
      continue;
    }
    out.append(s.data() + run, i - run);
    if (invalid) {
      out += "\uFFFD";
    } else {
      appendEscape(out, r);
    }
    i += len;
    run = i;
  }
  out.append(s.data() + run, s.size() - run);
}

std::string Visible(std::string_view s, VisibleKeep keep) {
  std::string out;
  out.reserve(s.size());
  AppendVisible(out, s, keep);
  return out;
}

}  // namespace vyr::base
