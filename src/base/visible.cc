#include "vyr/base/visible.h"

#include "vyr/base/strings.h"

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

}  // namespace

void AppendVisible(std::string& out, std::string_view s, VisibleKeep keep) {
  std::size_t run = 0;  // start of the bytes not yet appended, all shown as they are
  std::size_t i = 0;
  while (i < s.size()) {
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
