// The text of a stack document as the parser takes it: UTF-8 only. A document that is not
// text in its own encoding is refused at its first fault: the value sent would otherwise
// differ from the file without a word.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/stack/document.h"
#include "cli/stack/document_read.h"
#include "vyr/base/errors.h"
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
// a value above U+10FFFF, a cut-off unit at the end) makes the document invalid at its place.
base::Result<std::string> fromWide(std::string_view d, Encoding enc) {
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
  for (std::size_t i = 0; i < d.size(); i += width) {
    uint32_t c = i + width <= d.size() ? unit(i) : 0xD800;
    if (width == 2 && c >= 0xD800 && c <= 0xDBFF && i + 2 * width <= d.size()) {
      uint32_t low = unit(i + width);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        base::AppendRune(out, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
        i += width;
        continue;
      }
    }
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
      return invalidDoc(
          fmt::format("{}: invalid UTF-{}", docPlace(markAt(out, out.size())), width * 8));
    }
    base::AppendRune(out, c);
  }
  return out;
}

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

base::Result<std::string> prepareEncoding(std::string_view data) {
  std::size_t bom = 0;
  Encoding enc = detectEncoding(data, &bom);
  if (enc != Encoding::kUTF8) return fromWide(data.substr(bom), enc);
  if (!base::ValidUTF8(data)) {
    std::size_t at = 0;
    for (std::size_t len = 0; at < data.size(); at += len) {
      if (base::DecodeRune(data, at, &len) == 0xFFFD && len == 1) break;
    }
    return invalidDoc(fmt::format("{}: invalid UTF-8", docPlace(markAt(data, at))));
  }
  return std::string(data);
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

base::Result<std::string> PrepareDocText(std::string_view data) {
  base::Result<std::string> text = prepareEncoding(data);
  if (text.ok()) readAsYAML12(*text);
  return text;
}

}  // namespace vyr::cli::detail
