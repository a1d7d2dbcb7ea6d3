/*
 * Turns a value into YAML text. WriteYAML runs the caller's encode function against a TreeEncoder
 * to build an nlohmann::json tree, then Emitter walks that tree into a string that goes out in one
 * write. Maps and lists that hold something become indented blocks, anything else a scalar on the
 * rest of the line. Map keys are ordered by YamlKeyLess, which compares runs of digits by their
 * number and ranks letters against other characters.
 */
#include "vyr/output/yaml.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "output/yaml_text.h"
#include "vyr/base/strings.h"
#include "vyr/base/unicode.h"
#include "vyr/output/numbers.h"
#include "vyr/output/tree.h"

namespace vyr::output {

namespace {

using detail::appendText;
using detail::decodeAt;
using detail::hasLineBreak;
using nlohmann::json;

class Emitter {
 public:
  explicit Emitter(std::string& out) : out_(out) {}

  void document(const json& v) {
    if (isBlock(v)) {
      block(v, 0, false);
    } else {
      scalarLine(v, 2);
    }
  }

 private:
  static bool isBlock(const json& v) { return (v.is_object() || v.is_array()) && !v.empty(); }

  void block(const json& v, std::size_t indent, bool inlineFirst) {
    if (v.is_object()) {
      mapEntries(v, indent, inlineFirst);
    } else {
      listItems(v, indent, inlineFirst);
    }
  }

  // A scalar, an empty list or an empty map, then the line's end.
  void scalarLine(const json& v, std::size_t lineIndent) {
    using T = json::value_t;
    switch (v.type()) {
      case T::string:
        if (appendText(out_, v.get_ref<const std::string&>(), lineIndent)) return;
        break;
      case T::number_float:
        number(v.get<double>());
        break;
      case T::number_integer:
        number(static_cast<double>(v.get<int64_t>()));
        break;
      case T::number_unsigned:
        number(static_cast<double>(v.get<uint64_t>()));
        break;
      case T::boolean:
        out_ += v.get<bool>() ? "true" : "false";
        break;
      case T::object:
        out_ += "{}";
        break;
      case T::array:
      case T::binary:
        out_ += "[]";
        break;
      case T::null:
      case T::discarded:
        out_ += "null";
        break;
    }
    out_ += '\n';
  }

  void number(double d) { detail::appendNumber(out_, d); }

  void mapEntries(const json& m, std::size_t indent, bool inlineFirst) {
    std::vector<std::pair<std::string_view, const json*>> entries;
    entries.reserve(m.size());
    for (const auto& [key, value] : m.items()) entries.emplace_back(key, &value);
    // Stable, so keys that YamlKeyLess finds equal keep the order items() gave them.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return YamlKeyLess(a.first, b.first); });
    bool first = true;
    for (const auto& [key, value] : entries) {
      // With inlineFirst the first entry follows a "- " or ": " already on the line, so it gets no
      // indent.
      if (!(first && inlineFirst)) out_.append(indent, ' ');
      first = false;
      // Keys over 128 bytes or with a line break take the explicit "? key" and ": value" form; the
      // value follows ": " on that line, its block indented two more.
      if (key.size() > 128 || hasLineBreak(key)) {
        out_ += "? ";
        if (!appendText(out_, key, indent + 2)) out_ += '\n';
        out_.append(indent, ' ');
        out_ += ": ";
        if (isBlock(*value)) {
          block(*value, indent + 2, true);
        } else {
          scalarLine(*value, indent + 2);
        }
        continue;
      }
      appendText(out_, key, indent + 2);
      out_ += ':';
      if (isBlock(*value)) {
        out_ += '\n';
        block(*value, indent + 2, false);
      } else {
        out_ += ' ';
        scalarLine(*value, indent + 2);
      }
    }
  }

  void listItems(const json& l, std::size_t indent, bool inlineFirst) {
    bool first = true;
    for (const auto& item : l) {
      if (!(first && inlineFirst)) out_.append(indent, ' ');
      first = false;
      out_ += "- ";
      if (isBlock(item)) {
        block(item, indent + 2, true);
      } else {
        scalarLine(item, indent + 2);
      }
    }
  }

  std::string& out_;
};

bool isLetterFast(char32_t r) {
  // Setting bit 0x20 folds ASCII upper case onto lower case, so 'Q' and 'q' both pass, while other
  // ASCII characters stay outside 'a' to 'z'.
  if (r < 0x80) return (r | 0x20) >= 'a' && (r | 0x20) <= 'z';
  return base::IsLetter(r);
}

bool isDigitFast(char32_t r) {
  if (r < 0x80) return r >= '0' && r <= '9';
  return base::IsDecimalDigit(r);
}

struct DigitRun {
  std::size_t end = 0;    // byte index after the run
  std::size_t count = 0;  // digits in the run
  bool ascii = true;
};

// With no digit at i the run is empty: end is i and count 0.
DigitRun digitRun(std::string_view s, std::size_t i) {
  DigitRun run;
  run.end = i;
  while (run.end < s.size()) {
    std::size_t len;
    char32_t r = decodeAt(s, run.end, &len);
    if (!isDigitFast(r)) break;
    if (r >= 0x80) run.ascii = false;
    run.end += len;
    ++run.count;
  }
  return run;
}

// Compares the numbers of two digit runs, optionally read with a leading 1.
int compareRuns(std::string_view a, std::size_t i, const DigitRun& ra, std::string_view b,
                const DigitRun& rb, bool leadingOne) {
  // With leading zeros stripped, the longer run is the larger number and runs of equal length
  // compare by bytes: "007" against "10" becomes "7" against "10", giving -1.
  if (ra.ascii && rb.ascii) {
    std::string_view da = a.substr(i, ra.end - i);
    std::string_view db = b.substr(i, rb.end - i);
    if (!leadingOne) {
      while (!da.empty() && da.front() == '0') da.remove_prefix(1);
      while (!db.empty() && db.front() == '0') db.remove_prefix(1);
    }
    if (da.size() != db.size()) return da.size() < db.size() ? -1 : 1;
    int c = da.compare(db);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  // Digits of other scripts count by their distance from "0", as the order defines them.
  auto value = [&](std::string_view s, const DigitRun& run) {
    uint64_t v = leadingOne ? 1 : 0;
    for (std::size_t k = i; k < run.end;) {
      std::size_t len;
      char32_t r = decodeAt(s, k, &len);
      v = v * 10 + (static_cast<uint64_t>(r) - '0');
      k += len;
    }
    return static_cast<int64_t>(v);
  };
  int64_t va = value(a, ra), vb = value(b, rb);
  return va < vb ? -1 : (va > vb ? 1 : 0);
}

}  // namespace

namespace detail {

void appendNumber(std::string& out, double d) {
  if (std::isnan(d)) {
    out += ".nan";
  } else if (std::isinf(d)) {
    out += d > 0 ? ".inf" : "-.inf";
  } else {
    AppendYamlDouble(out, d);
  }
}

}  // namespace detail

bool YamlKeyLess(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  char32_t prev = 0;
  bool hasPrev = false;
  bool inRun = false;       // the characters just before i end in a run of digits
  bool runNonZero = false;  // that run holds a digit other than "0"
  while (i < a.size() && i < b.size()) {
    std::size_t la, lb;
    char32_t ca = decodeAt(a, i, &la);
    char32_t cb = decodeAt(b, i, &lb);
    // Equal characters of equal length keep i the same byte index in both strings; the loop notes
    // whether the shared prefix ends in a digit run and whether that run holds a non-zero digit.
    if (ca == cb && la == lb) {
      if (isDigitFast(ca)) {
        if (!inRun) runNonZero = false;
        inRun = true;
        if (ca != '0') runNonZero = true;
      } else {
        inRun = false;
      }
      prev = ca;
      hasPrev = true;
      i += la;
      continue;
    }
    bool al = isLetterFast(ca), bl = isLetterFast(cb);
    if (al && bl) return ca < cb;
    // A letter against a non-letter: right after a digit the letter comes first, elsewhere the
    // non-letter does.
    if (al || bl) {
      if (hasPrev && isDigitFast(prev)) return al;
      return bl;
    }
    DigitRun ra = digitRun(a, i), rb = digitRun(b, i);
    // For "105" against "15", at i 1 the shared run "1" is non-zero, so zeros stay significant:
    // "05" is longer than "5" and 105 sorts after 15. Without a prefix, "a01" and "a1" both read
    // 1, and the run with fewer digits, "a1", comes first.
    bool leadingOne = (ca == '0' || cb == '0') && inRun && runNonZero;
    int c = compareRuns(a, i, ra, b, rb, leadingOne);
    if (c != 0) return c < 0;
    if (ra.count != rb.count) return ra.count < rb.count;
    return ca < cb;
  }
  // One string is a prefix of the other, so the shorter comes first.
  return a.size() < b.size();
}

void AppendYAML(std::string& out, const nlohmann::json& tree) { Emitter(out).document(tree); }

base::Error WriteYAML(base::Writer& w, void (*encode)(Encoder& e, const void* v), const void* v) {
  TreeEncoder enc;
  encode(enc, v);
  // An encoding error returns before any text is written.
  if (enc.Err()) return enc.Err();
  std::string text;
  AppendYAML(text, enc.Root());
  return w.Write(text);
}

}  // namespace vyr::output
