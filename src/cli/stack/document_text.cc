// The text of a stack document as the parser takes it: UTF-8 only, with bytes that are not
// UTF-8 carried as characters the parser accepts and that are turned back afterwards.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/stack/document.h"
#include "vyr/base/strings.h"
#include "vyr/base/utf8.h"

namespace vyr::cli::detail {

namespace {

enum class Encoding { kUTF8, kUTF16BE, kUTF16LE, kUTF32BE, kUTF32LE };

// YAML tells the encoding of a stream by a byte order mark or by where the NUL bytes of its
// first character fall.
Encoding detectEncoding(std::string_view d, std::size_t* bom) {
  auto at = [&](std::size_t i) -> int {
    return i < d.size() ? static_cast<unsigned char>(d[i]) : -1;
  };
  *bom = 0;
  if (at(0) == 0 && at(1) == 0 && at(2) == 0xFE && at(3) == 0xFF) {
    *bom = 4;
    return Encoding::kUTF32BE;
  }
  if (at(0) == 0 && at(1) == 0 && at(2) == 0 && at(3) > 0) return Encoding::kUTF32BE;
  if (at(0) == 0xFF && at(1) == 0xFE && at(2) == 0 && at(3) == 0) {
    *bom = 4;
    return Encoding::kUTF32LE;
  }
  if (at(0) > 0 && at(1) == 0 && at(2) == 0 && at(3) == 0) return Encoding::kUTF32LE;
  if (at(0) == 0xFE && at(1) == 0xFF) {
    *bom = 2;
    return Encoding::kUTF16BE;
  }
  if (at(0) == 0 && at(1) > 0) return Encoding::kUTF16BE;
  if (at(0) == 0xFF && at(1) == 0xFE) {
    *bom = 2;
    return Encoding::kUTF16LE;
  }
  if (at(0) > 0 && at(1) == 0) return Encoding::kUTF16LE;
  return Encoding::kUTF8;
}

// The UTF-8 form of a UTF-16 or UTF-32 text; a unit that is no character (a lone surrogate,
// a value above U+10FFFF, a cut-off unit at the end) becomes U+FFFD.
std::string fromWide(std::string_view d, Encoding enc) {
  const bool big = enc == Encoding::kUTF16BE || enc == Encoding::kUTF32BE;
  const std::size_t width = enc == Encoding::kUTF16BE || enc == Encoding::kUTF16LE ? 2 : 4;
  auto unit = [&](std::size_t i) {
    uint32_t v = 0;
    for (std::size_t k = 0; k < width; ++k) {
      uint32_t b = static_cast<unsigned char>(d[i + (big ? k : width - 1 - k)]);
      v = (v << 8) | b;
    }
    return v;
  };
  std::string out;
  out.reserve(d.size());
  std::size_t i = 0;
  for (; i + width <= d.size(); i += width) {
    uint32_t c = unit(i);
    if (width == 2 && c >= 0xD800 && c <= 0xDBFF && i + 2 * width <= d.size()) {
      uint32_t low = unit(i + width);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        base::AppendRune(out, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
        i += width;
        continue;
      }
    }
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
    base::AppendRune(out, c);
  }
  if (i < d.size()) base::AppendRune(out, 0xFFFD);
  return out;
}

// Stray bytes are carried as the characters of a block of 256 in plane 15 (private use) that
// the document does not use itself, so that turning them back cannot touch its own text.
constexpr char32_t kStrayPlane = 0xF0000;
constexpr char32_t kStrayBlocks = 255;

// Every document is read as YAML 1.2, whatever version its directive names; the scalars mean
// what this program's rules say in any version. A "%YAML 1.1" directive before the first
// document is therefore read as "%YAML 1.2" (the same length, so every place in the text
// stays where it was): the parser's mode for 1.1 reads a line separator in a quoted text
// as a line break and leaves bytes that were never in the document after it.
void readAsYAML12(std::string& text) {
  std::size_t i = base::HasPrefix(text, "\xEF\xBB\xBF") ? 3 : 0;
  while (i < text.size()) {
    std::size_t end = text.find('\n', i);
    if (end == std::string::npos) end = text.size();
    std::string_view line = std::string_view(text).substr(i, end - i);
    std::size_t lead = line.find_first_not_of(" \t\r");
    bool skip = lead == std::string_view::npos || line[lead] == '#';
    if (!skip && line[0] != '%') return;  // the document has begun
    if (base::HasPrefix(line, "%YAML")) {
      std::size_t v = line.find_first_not_of(" \t", 5);
      if (v > 5 && v != std::string_view::npos && line.substr(v, 3) == "1.1" &&
          (v + 3 == line.size() || line[v + 3] == ' ' || line[v + 3] == '\t' ||
           line[v + 3] == '\r')) {
        text[i + v + 2] = '2';
      }
    }
    i = end + 1;
  }
}

DocText prepareEncoding(std::string_view data) {
  DocText t;
  std::size_t bom = 0;
  Encoding enc = detectEncoding(data, &bom);
  if (enc != Encoding::kUTF8) {
    t.text = fromWide(data.substr(bom), enc);
    return t;
  }
  if (base::ValidUTF8(data)) {
    t.text = std::string(data);
    return t;
  }
  std::array<bool, kStrayBlocks> used{};
  for (std::size_t i = 0; i < data.size();) {
    std::size_t len = 0;
    char32_t r = base::DecodeRune(data, i, &len);
    if (r >= kStrayPlane && r < kStrayPlane + kStrayBlocks * 256)
      used[(r - kStrayPlane) >> 8] = true;
    i += len;
  }
  char32_t block = 0;
  while (block < kStrayBlocks && used[block]) ++block;
  // A document that uses every block (at least 255 distinct characters of plane 15 and some
  // stray bytes) is left as it is, for the parser to refuse.
  if (block == kStrayBlocks) {
    t.text = std::string(data);
    return t;
  }
  t.strayBase = kStrayPlane + block * 256;
  t.text.reserve(data.size() + data.size() / 2);
  for (std::size_t i = 0; i < data.size();) {
    std::size_t len = 0;
    char32_t r = base::DecodeRune(data, i, &len);
    if (r == 0xFFFD && len == 1) {
      base::AppendRune(t.text, t.strayBase + static_cast<unsigned char>(data[i]));
    } else {
      t.text.append(data.substr(i, len));
    }
    i += len;
  }
  return t;
}

}  // namespace

std::vector<int> BreakLongFlows(std::string& text, const std::vector<std::size_t>& at) {
  std::vector<int> lines;
  if (at.empty()) return lines;
  std::string out;
  out.reserve(text.size() + at.size() * 64);
  int line = 0;            // in the new text
  std::size_t from = 0;    // the next byte of text to copy
  std::size_t column = 0;  // characters of the current line copied so far
  for (std::size_t pos : at) {
    for (; from <= pos; ++from) {
      char c = text[from];
      out.push_back(c);
      if (c == '\n') {
        ++line;
        column = 0;
      } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
        ++column;
      }
    }
    out.push_back('\n');
    ++line;
    lines.push_back(line);
    out.append(column, ' ');
  }
  out.append(text, from, std::string::npos);
  text = std::move(out);
  return lines;
}

DocText PrepareDocText(std::string_view data) {
  DocText t = prepareEncoding(data);
  readAsYAML12(t.text);
  return t;
}

std::string StrayBytesBack(std::string_view s, char32_t strayBase) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = 0;
    char32_t r = base::DecodeRune(s, i, &len);
    if (r >= strayBase && r < strayBase + 256) {
      out.push_back(static_cast<char>(r - strayBase));
    } else {
      out.append(s.substr(i, len));
    }
    i += len;
  }
  return out;
}

}  // namespace vyr::cli::detail
