// The scalars of a stack document: the core schema's nulls, booleans, integers (decimal, 0o
// octal, 0x hex; beyond 64 bits a float), floats and dates, the tags of its types, and the
// identity that makes two keys one.
#include "cli/stack/document_scalar.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "vyr/base/strings.h"
#include "vyr/output/yaml.h"

namespace vyr::cli::detail {

using base::Result;

namespace {

// Digits must be ASCII '0' to '9'; a locale-dependent classifier is not used, so other characters
// are never read as digits.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// False on an empty string, so a lone sign ("+", "-") is refused as an integer.
bool allOf(std::string_view s, bool (*pred)(char)) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!pred(c)) return false;
  }
  return true;
}

// A plain scalar with no text at all reads as null, as do the three spellings of the word and "~".
bool isNullWord(std::string_view s) {
  return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL";
}

// OR-ing 0x20 maps 'A'..'F' onto 'a'..'f', e.g. 'B' (0x42) becomes 'b' (0x62), so hex digits are
// taken in either case.
bool isHex(char c) { return isDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
bool isOctal(char c) { return c >= '0' && c <= '7'; }

// A date as YAML writes one (output::ReadYamlDate) whose offset, if any, is a real one. The
// result is RFC 3339 with the fraction only as long as needed and "Z" for UTC (also for a
// date alone and a time after a blank).
bool readDate(std::string_view s, std::string* out) {
  // ReadYamlDate parses the form; here only offsets of at most 23 hours and 59 minutes are taken.
  // An offset of zero, such as +00:00, is written as "Z".
  std::optional<output::YamlDate> d = output::ReadYamlDate(s);
  if (!d) return false;
  std::string zone = "Z";
  if (d->offsetSign != 0) {
    if (d->offsetHour > 23 || d->offsetMinute > 59) return false;
    if (d->offsetHour != 0 || d->offsetMinute != 0) {
      zone = fmt::format("{}{:02}:{:02}", d->offsetSign, d->offsetHour, d->offsetMinute);
    }
  }
  // Fractions are cut to nanoseconds and lose trailing zeros: ".500" becomes ".5", and ".000"
  // disappears with its dot.
  std::string frac(d->fraction.substr(0, 9));
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  *out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{}{}", d->year, d->month, d->day,
                     d->hour, d->minute, d->second, frac.empty() ? "" : ".", frac, zone);
  return true;
}

// An integer of the core schema: decimal with an optional sign, 0o octal or 0x hex.
bool readInt(std::string_view s, DocScalar* out) {
  int base = 10;
  std::string_view digits = s;
  bool negative = false;
  // The 0x and 0o prefixes are only recognised without a sign, so "-0x1" goes to the decimal
  // branch and is refused there.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'o')) {
    base = s[1] == 'x' ? 16 : 8;
    digits = s.substr(2);
    if (!allOf(digits, base == 16 ? isHex : isOctal)) return false;
  } else {
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
      negative = digits[0] == '-';
      digits.remove_prefix(1);
    }
    if (!allOf(digits, isDigit)) return false;
  }
  // Accumulate the magnitude; beyond 64 bits the number is kept as a float.
  uint64_t mag = 0;
  bool overflow = false;
  for (char c : digits) {
    uint64_t d =
        isDigit(c) ? static_cast<uint64_t>(c - '0') : static_cast<uint64_t>((c | 0x20) - 'a' + 10);
    // This checks mag * base + d <= UINT64_MAX before doing it. In base 10, 18446744073709551616
    // (2^64) trips here on its last digit.
    if (mag > (std::numeric_limits<uint64_t>::max() - d) / static_cast<uint64_t>(base)) {
      overflow = true;
      break;
    }
    mag = mag * static_cast<uint64_t>(base) + d;
  }
  out->text = std::string(s);
  // Non-negative values up to INT64_MAX are kInt, larger ones kUint. Negative values go down to
  // -2^63, where INT64_MIN is set directly because negating 2^63 as int64 would overflow.
  if (!overflow && !negative && mag <= static_cast<uint64_t>(INT64_MAX)) {
    out->kind = DocScalar::kInt;
    out->i = static_cast<int64_t>(mag);
  } else if (!overflow && !negative) {
    out->kind = DocScalar::kUint;
    out->u = mag;
  } else if (!overflow && mag <= static_cast<uint64_t>(INT64_MAX) + 1) {
    out->kind = DocScalar::kInt;
    out->i = mag == static_cast<uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<int64_t>(mag);
  } else if (base == 10) {
    out->kind = DocScalar::kFloat;
    std::string t(s);
    out->f = std::strtod(t.c_str(), nullptr);
    out->outOfRange = std::isinf(out->f);
  } else {
    // A hex or octal number wider than 64 bits.
    out->kind = DocScalar::kFloat;
    // A hex or octal number wider than 64 bits only carries its text and the outOfRange mark.
    out->outOfRange = true;
  }
  return true;
}

bool readFloat(std::string_view s, DocScalar* out) {
  out->text = std::string(s);
  std::string_view body = s;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  // Infinity takes a sign, but the NaN words are matched on the whole text. A signed ".nan"
  // therefore goes on to YamlFloatForm.
  if (body == ".inf" || body == ".Inf" || body == ".INF") {
    out->kind = DocScalar::kFloat;
    out->f = negative ? -std::numeric_limits<double>::infinity()
                      : std::numeric_limits<double>::infinity();
    return true;
  }
  if (s == ".nan" || s == ".NaN" || s == ".NAN") {
    out->kind = DocScalar::kFloat;
    out->f = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (!output::YamlFloatForm(s)) return false;
  out->kind = DocScalar::kFloat;
  // strtod needs a NUL-terminated string, which a string_view does not promise, hence the copy.
  std::string t(s);
  out->f = std::strtod(t.c_str(), nullptr);
  // Too large for a double; too small a magnitude simply reads as zero.
  out->outOfRange = std::isinf(out->f);
  return true;
}

bool readBool(std::string_view s, DocScalar* out) {
  if (s == "true" || s == "True" || s == "TRUE") {
    out->b = true;
  } else if (s == "false" || s == "False" || s == "FALSE") {
    out->b = false;
  } else {
    return false;
  }
  out->kind = DocScalar::kBool;
  return true;
}

DocScalar textScalar(std::string s) {
  DocScalar out;
  out.kind = DocScalar::kText;
  out.text = std::move(s);
  return out;
}

}  // namespace

// An untagged plain scalar is tried as null, bool, int, float and then date, and the first match
// wins, so "1" is an integer, not a float.
Result<DocScalar> readDocScalar(std::string_view s, std::string_view tag, bool plain,
                                const DocMark& m) {
  DocScalar out;
  if (tag.empty() && plain) {
    if (isNullWord(s)) {
      out.kind = DocScalar::kNull;
      return out;
    }
    if (readBool(s, &out) || readInt(s, &out) || readFloat(s, &out)) return out;
    if (std::string t; readDate(s, &t)) {
      out.kind = DocScalar::kTime;
      out.text = std::move(t);
      return out;
    }
    return textScalar(std::string(s));
  }
  // A tag outside kDocTagPrefix, or an unknown name under it, keeps the scalar as text without an
  // error.
  if (!base::HasPrefix(tag, kDocTagPrefix)) return textScalar(std::string(s));
  std::string_view name = tag.substr(kDocTagPrefix.size());
  bool ok = true;
  if (name == "null") {
    ok = isNullWord(s);
    out.kind = DocScalar::kNull;
  } else if (name == "bool") {
    ok = readBool(s, &out);
  } else if (name == "int") {
    ok = readInt(s, &out);
  } else if (name == "float") {
    ok = readFloat(s, &out);
    // !!float also accepts integer forms. "!!float 3" reads as int 3 and is turned into the double
    // 3.0.
    if (!ok && readInt(s, &out)) {
      ok = true;
      if (out.kind == DocScalar::kInt) out.f = static_cast<double>(out.i);
      if (out.kind == DocScalar::kUint) out.f = static_cast<double>(out.u);
      out.kind = DocScalar::kFloat;
    }
  } else if (name == "timestamp") {
    std::string t;
    ok = readDate(s, &t);
    out.kind = DocScalar::kTime;
    out.text = std::move(t);
  } else {
    return textScalar(std::string(s));
  }
  // A known core tag whose text does not fit is an error at the node's place.
  if (!ok)
    return invalidDoc(fmt::format("{}: cannot read {} as !!{}", docPlace(m), base::Quote(s), name));
  return out;
}

std::string docKeyIdentity(const DocScalar& k) {
  switch (k.kind) {
    case DocScalar::kNull:
      return "null";
    case DocScalar::kBool:
      return k.b ? "bool:true" : "bool:false";
    case DocScalar::kInt:
      return fmt::format("num:{}", k.i);
    case DocScalar::kUint:
      return fmt::format("num:{}", k.u);
    case DocScalar::kFloat:
      // Integral floats inside the int64 range share the "num:" identity with integers, so 1, 1.0
      // and 0x1 are one key. The 9.2e18 bound keeps the cast below INT64_MAX (about 9.22e18).
      if (!k.outOfRange && !std::isnan(k.f) && std::trunc(k.f) == k.f && std::fabs(k.f) < 9.2e18) {
        return fmt::format("num:{}", static_cast<int64_t>(k.f));
      }
      // Out-of-range floats are keyed by their written text, since their value is infinity or
      // unset.
      return k.outOfRange ? "float:" + k.text : fmt::format("float:{}", k.f);
    case DocScalar::kText:
      return "text:" + k.text;
    case DocScalar::kTime:
      return "time:" + k.text;
  }
  return {};
}

}  // namespace vyr::cli::detail
