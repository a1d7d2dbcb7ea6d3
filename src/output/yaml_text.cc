#include "output/yaml_text.h"

#include <cstdint>
#include <utility>

#include "vyr/base/strings.h"
#include "vyr/output/yaml.h"

namespace vyr::output {

namespace {

using detail::decodeAt;

bool isPrintable(char32_t r) {
  if (r == '\n') return true;
  if (r >= 0x20 && r <= 0x7E) return true;
  return r >= 0xA0 && r <= 0xFFFD && r != 0xFEFF;
}

bool isBreak(char32_t r) {
  return r == '\n' || r == '\r' || r == 0x85 || r == 0x2028 || r == 0x2029;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

struct Analysis {
  bool lineFeed = false;
  bool tab = false;
  bool nonPrintable = false;  // the tab aside
  bool lineBreak = false;
  bool separator = false;  // U+2028 or U+2029
  bool blankBeforeBreak = false;
  bool blankAfterBreak = false;
  bool colonBlank = false;      // ": " or ":\t"
  bool hashAfterBlank = false;  // " #" or "\t#"
};

Analysis analyze(std::string_view s) {
  Analysis a;
  // Most texts are printable ASCII without a tab: only a blank after a colon or before a hash
  // is then to be found.
  char last = 0;
  std::size_t ascii = 0;
  for (; ascii < s.size(); ++ascii) {
    const char c = s[ascii];
    if (static_cast<unsigned char>(c) - 0x20u >= 0x5Fu) break;
    if (c == ' ' && last == ':') a.colonBlank = true;
    if (c == '#' && last == ' ') a.hashAfterBlank = true;
    last = c;
  }
  if (ascii == s.size()) return a;
  a = Analysis{};
  char32_t prev = 0;
  bool hasPrev = false;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len;
    char32_t r = decodeAt(s, i, &len);
    i += len;
    if (r == '\t') {
      a.tab = true;
    } else if (!isPrintable(r)) {
      a.nonPrintable = true;
    }
    if (isBreak(r)) {
      if (r == '\n') a.lineFeed = true;
      if (r == 0x2028 || r == 0x2029) a.separator = true;
      a.lineBreak = true;
      if (hasPrev && prev == ' ') a.blankBeforeBreak = true;
    }
    if (hasPrev) {
      if (r == ' ' && isBreak(prev)) a.blankAfterBreak = true;
      if (prev == ':' && (r == ' ' || r == '\t')) a.colonBlank = true;
      if (r == '#' && (prev == ' ' || prev == '\t')) a.hashAfterBlank = true;
    }
    prev = r;
    hasPrev = true;
  }
  return a;
}

bool plainAllowed(std::string_view s, const Analysis& a) {
  if (s.empty() || s.front() == ' ' || s.back() == ' ') return false;
  if (a.tab || a.lineBreak || a.nonPrintable) return false;
  switch (s.front()) {
    case '!':
    case '"':
    case '#':
    case '%':
    case '&':
    case '\'':
    case '*':
    case ',':
    case '>':
    case '@':
    case '[':
    case ']':
    case '`':
    case '{':
    case '}':
    case '|':
      return false;
    case '-':
    case '?':
    case ':':
      if (s.size() == 1 || s[1] == ' ' || s[1] == '\t') return false;
      break;
    default:
      break;
  }
  if (base::HasPrefix(s, "---") || base::HasPrefix(s, "...")) return false;
  if (a.colonBlank || s.back() == ':' || a.hashAfterBlank) return false;
  return true;
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool isFloatForm(std::string_view p) {
  std::size_t i = 0, n = p.size();
  auto digits = [&]() {
    std::size_t start = i;
    while (i < n && isDigit(p[i])) ++i;
    return i > start;
  };
  if (i < n && (p[i] == '+' || p[i] == '-')) ++i;
  if (i < n && p[i] == '.') {
    ++i;
    if (!digits()) return false;
  } else {
    if (!digits()) return false;
    if (i < n && p[i] == '.') {
      ++i;
      digits();
    }
  }
  if (i < n && (p[i] == 'e' || p[i] == 'E')) {
    ++i;
    if (i < n && (p[i] == '+' || p[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == n;
}

// A whole number: optional sign, then digits (decimal, or octal with a leading 0), or a
// prefix 0x, 0o or 0b and digits of that base.
bool isIntForm(std::string_view p) {
  std::size_t i = 0, n = p.size();
  if (i < n && (p[i] == '+' || p[i] == '-')) ++i;
  if (i >= n) return false;
  auto inBase = [](char c, int base) {
    if (base == 16) return isDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
    if (base == 8) return c >= '0' && c <= '7';
    return c == '0' || c == '1';
  };
  if (p[i] == '0' && i + 1 < n) {
    int base = 0;
    char x = static_cast<char>(p[i + 1] | 0x20);
    if (x == 'x') base = 16;
    if (x == 'o') base = 8;
    if (x == 'b') base = 2;
    if (base != 0) {
      i += 2;
      if (i >= n) return false;
      for (; i < n; ++i) {
        if (!inBase(p[i], base)) return false;
      }
      return true;
    }
  }
  for (; i < n; ++i) {
    if (!isDigit(p[i])) return false;
  }
  return true;
}

// [-+]?[0-9][0-9_]*(:[0-5]?[0-9])+(\.[0-9_]*)?
bool isBase60(std::string_view s) {
  std::size_t i = 0, n = s.size();
  if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
  if (i >= n || !isDigit(s[i])) return false;
  ++i;
  while (i < n && (isDigit(s[i]) || s[i] == '_')) ++i;
  int groups = 0;
  while (i < n && s[i] == ':') {
    ++i;
    if (i + 1 < n && s[i] >= '0' && s[i] <= '5' && isDigit(s[i + 1])) {
      i += 2;
    } else if (i < n && isDigit(s[i])) {
      ++i;
    } else {
      return false;
    }
    ++groups;
  }
  if (groups == 0) return false;
  if (i < n && s[i] == '.') {
    ++i;
    while (i < n && (isDigit(s[i]) || s[i] == '_')) ++i;
  }
  return i == n;
}

// The last two are no texts to YAML readers either: << is a merge key when it stands plain as
// a key, and = is the "value" key, for which a safe loader has no constructor and fails.
constexpr std::string_view kNonTextWords[] = {
    "~",    "null", "Null",  "NULL",  "true",  "True",  "TRUE",  "false", "False", "FALSE",
    "y",    "Y",    "n",     "N",     "yes",   "Yes",   "YES",   "no",    "No",    "NO",
    "on",   "On",   "ON",    "off",   "Off",   "OFF",   ".inf",  ".Inf",  ".INF",  ".nan",
    ".NaN", ".NAN", "+.inf", "+.Inf", "+.INF", "-.inf", "-.Inf", "-.INF", "<<",    "=",
};

// A cursor over a text for the readers' patterns below: each step takes what it names and
// says whether it was there.
struct Scan {
  std::string_view s;
  std::size_t i = 0;

  bool done() const { return i == s.size(); }
  bool take(char c) {
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  }
  bool takeOneOf(std::string_view set) {
    if (i < s.size() && set.find(s[i]) != std::string_view::npos) {
      ++i;
      return true;
    }
    return false;
  }
  // Takes at least min and at most max characters for which pred holds.
  template <class Pred>
  bool run(Pred pred, std::size_t min = 1, std::size_t max = SIZE_MAX) {
    std::size_t start = i;
    while (i < s.size() && i - start < max && pred(s[i])) ++i;
    if (i - start >= min) return true;
    i = start;
    return false;
  }
};

bool isDigitOrUnderscore(char c) { return isDigit(c) || c == '_'; }

// An exponent: e or E, a sign (optional unless signRequired), digits.
bool exponent(Scan& p, bool signRequired) {
  std::size_t start = p.i;
  if (p.takeOneOf("eE") && (p.takeOneOf("+-") || !signRequired) && p.run(isDigit)) return true;
  p.i = start;
  return false;
}

// The integer and float patterns of YAML readers, those of 1.1 and of 1.2 together. They let
// "_" stand anywhere among the digits, even alone: a reader takes "0x_" or "-_" for a number
// and then fails to make one of it. (Base-60 numbers are isBase60's.)
bool readerNumberForm(std::string_view s) {
  Scan p{s};
  bool sign = p.takeOneOf("+-");
  std::size_t body = p.i;
  // Integers: 0b, 0o or 0x and digits of the base or "_", or digits and "_" alone (after a
  // sign, or from a digit on: a text that begins with "_" is no number).
  for (auto [prefix, digits] :
       {std::pair{'b', "01_"}, {'o', "01234567_"}, {'x', "0123456789abcdefABCDEF_"}}) {
    p.i = body;
    if (p.take('0') && p.take(prefix) && p.run([set = std::string_view(digits)](char c) {
          return set.find(c) != std::string_view::npos;
        }) &&
        p.done()) {
      return true;
    }
  }
  p.i = body;
  if ((sign || (!p.done() && isDigit(s[body]))) && p.run(isDigitOrUnderscore) && p.done()) {
    return true;
  }
  // Floats: a digit, digits or "_", then a point, digits or "_" and an optional exponent, or
  // at once an exponent; or a point, digits or "_" and an optional exponent with its sign.
  p.i = body;
  if (p.run(isDigit, 1, 1)) {
    p.run(isDigitOrUnderscore, 0);
    if (p.take('.')) {
      p.run(isDigitOrUnderscore, 0);
      exponent(p, false);
      return p.done();
    }
    return exponent(p, false) && p.done();
  }
  if (p.take('.') && p.run(isDigitOrUnderscore)) {
    exponent(p, true);
    return p.done();
  }
  return false;
}

// The timestamp pattern of YAML readers, 1.1 and 1.2 alike: a four-digit year, a two-digit
// month and day alone; or a month and day of one or two digits, then "T", "t" or blanks and
// tabs, a time h:mm:ss with an optional point and digits, then optional blanks and tabs and a
// zone, "Z" or a sign, one or two digits and an optional ":mm". Its form alone decides: a
// reader that finds it resolves a time, and fails when the day or the time does not exist.
bool readerTimestampForm(std::string_view s) {
  Scan p{s};
  if (!p.run(isDigit, 4, 4) || !p.take('-')) return false;
  std::size_t month = p.i;
  if (p.run(isDigit, 2, 2) && p.take('-') && p.run(isDigit, 2, 2) && p.done()) return true;
  p.i = month;
  if (!p.run(isDigit, 1, 2) || !p.take('-') || !p.run(isDigit, 1, 2)) return false;
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  if (!p.takeOneOf("Tt") && !p.run(blank)) return false;
  if (!p.run(isDigit, 1, 2) || !p.take(':') || !p.run(isDigit, 2, 2) || !p.take(':') ||
      !p.run(isDigit, 2, 2)) {
    return false;
  }
  if (p.take('.')) p.run(isDigit, 0);
  if (p.done()) return true;
  p.run(blank, 0);
  if (p.take('Z')) return p.done();
  if (!p.takeOneOf("+-") || !p.run(isDigit, 1, 2)) return false;
  if (p.take(':') && !p.run(isDigit, 2, 2)) return false;
  return p.done();
}

constexpr char kUpperHex[] = "0123456789ABCDEF";

void appendHex(std::string& out, char prefix, uint32_t v, int digits) {
  out += '\\';
  out += prefix;
  for (int k = digits - 1; k >= 0; --k) out += kUpperHex[(v >> (4 * k)) & 0xF];
}

void appendDoubleQuoted(std::string& out, std::string_view s) {
  out += '"';
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    std::size_t len;
    char32_t r = decodeAt(s, i, &len);
    const char* esc = nullptr;
    switch (r) {
      case '"':
        esc = "\\\"";
        break;
      case '\\':
        esc = "\\\\";
        break;
      case 0:
        esc = "\\0";
        break;
      case '\a':
        esc = "\\a";
        break;
      case '\b':
        esc = "\\b";
        break;
      case '\t':
        esc = "\\t";
        break;
      case '\n':
        esc = "\\n";
        break;
      case '\v':
        esc = "\\v";
        break;
      case '\f':
        esc = "\\f";
        break;
      case '\r':
        esc = "\\r";
        break;
      case 0x1B:
        esc = "\\e";
        break;
      case 0x85:
        esc = "\\N";
        break;
      case 0x2028:
        esc = "\\L";
        break;
      case 0x2029:
        esc = "\\P";
        break;
      default:
        break;
    }
    if (esc == nullptr && isPrintable(r)) {
      i += len;
      continue;
    }
    out.append(s.data() + run, i - run);
    if (esc != nullptr) {
      out += esc;
    } else if (r <= 0xFF) {
      appendHex(out, 'x', r, 2);
    } else if (r <= 0xFFFF) {
      appendHex(out, 'u', r, 4);
    } else {
      appendHex(out, 'U', r, 8);
    }
    i += len;
    run = i;
  }
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

void appendSingleQuoted(std::string& out, std::string_view s) {
  out += '\'';
  for (char c : s) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
}

// Number of line breaks at the end of s, and whether s is nothing else.
std::size_t trailingBreaks(std::string_view s, bool* onlyBreaks) {
  std::size_t n = 0;
  std::size_t end = s.size();
  while (end > 0) {
    unsigned char c = static_cast<unsigned char>(s[end - 1]);
    if (c == '\n' || c == '\r') {
      --end;
    } else if (end >= 2 && static_cast<unsigned char>(s[end - 2]) == 0xC2 && c == 0x85) {
      end -= 2;
    } else if (end >= 3 && static_cast<unsigned char>(s[end - 3]) == 0xE2 &&
               static_cast<unsigned char>(s[end - 2]) == 0x80 && (c == 0xA8 || c == 0xA9)) {
      end -= 3;
    } else {
      break;
    }
    ++n;
  }
  *onlyBreaks = end == 0;
  return n;
}

// The literal block: indicator line, then the lines at lineIndent blanks.
void appendLiteral(std::string& out, std::string_view s, std::size_t lineIndent) {
  out += '|';
  std::size_t len;
  char32_t first = decodeAt(s, 0, &len);
  // A first line that begins with a blank or a tab, or is empty, cannot show the block's
  // indentation: the indicator gives it (a reader over libyaml fails on a tab there without).
  if (first == ' ' || first == '\t' || isBreak(first)) out += '2';
  bool onlyBreaks;
  std::size_t breaks = trailingBreaks(s, &onlyBreaks);
  if (breaks == 0) {
    out += '-';
  } else if (breaks >= 2 || onlyBreaks) {
    out += '+';
  }
  out += '\n';
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t nl = s.find('\n', start);
    std::string_view line = s.substr(start, nl == std::string_view::npos ? nl : nl - start);
    if (!line.empty()) {
      out.append(lineIndent, ' ');
      out += line;
    }
    out += '\n';
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
}

}  // namespace

bool YamlFloatForm(std::string_view s) { return isFloatForm(s); }

namespace detail {

bool appendText(std::string& out, std::string_view s, std::size_t lineIndent) {
  return appendStyled(out, s, ChooseYamlStyle(s), lineIndent);
}

bool appendStyled(std::string& out, std::string_view s, YamlStyle style, std::size_t lineIndent) {
  switch (style) {
    case YamlStyle::kPlain:
      out += s;
      return false;
    case YamlStyle::kSingleQuoted:
      appendSingleQuoted(out, s);
      return false;
    case YamlStyle::kDoubleQuoted:
      appendDoubleQuoted(out, s);
      return false;
    case YamlStyle::kLiteral:
      appendLiteral(out, s, lineIndent);
      return true;
  }
  return false;
}

bool hasLineBreak(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\n' || c == '\r') return true;
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x85) return true;
    if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(s[i + 2]) == 0xA8 ||
         static_cast<unsigned char>(s[i + 2]) == 0xA9)) {
      return true;
    }
  }
  return false;
}

}  // namespace detail

YamlStyle ChooseYamlStyle(std::string_view s) {
  Analysis a = analyze(s);
  if (a.lineFeed) {
    // Readers break a block's line at U+2028 and U+2029 too, and then find the rest of it out
    // of place: a text of several lines that holds one is double-quoted.
    if (s.back() == ' ' || a.blankBeforeBreak || a.nonPrintable || a.separator) {
      return YamlStyle::kDoubleQuoted;
    }
    return YamlStyle::kLiteral;
  }
  if (YamlReadsAsNonText(s)) return YamlStyle::kDoubleQuoted;
  if (plainAllowed(s, a)) return YamlStyle::kPlain;
  if (!a.tab && !a.nonPrintable && !a.blankBeforeBreak && !a.blankAfterBreak) {
    return YamlStyle::kSingleQuoted;
  }
  return YamlStyle::kDoubleQuoted;
}

bool YamlReadsAsNonText(std::string_view s) {
  if (s.empty()) return true;
  if (s.size() <= 6) {
    for (std::string_view w : kNonTextWords) {
      if (s == w) return true;
    }
  }
  char c = s[0];
  if (!isDigit(c) && c != '+' && c != '-' && c != '.') return false;
  if (readerNumberForm(s) || readerTimestampForm(s)) return true;
  if (c == '.') return isFloatForm(s);
  std::string_view plain = s;
  std::string stripped;
  if (s.find('_') != std::string_view::npos) {
    stripped.reserve(s.size());
    for (char ch : s) {
      if (ch != '_') stripped += ch;
    }
    plain = stripped;
  }
  if (isIntForm(plain) || isFloatForm(plain)) return true;
  if (s.find(':') != std::string_view::npos && isBase60(s)) return true;
  return ReadYamlDate(s).has_value();
}

namespace {

// Reads one or two digits at s[*i] into *v.
bool oneOrTwo(std::string_view s, std::size_t* i, int* v) {
  if (*i >= s.size() || !isDigit(s[*i])) return false;
  *v = s[(*i)++] - '0';
  if (*i < s.size() && isDigit(s[*i])) *v = *v * 10 + (s[(*i)++] - '0');
  return true;
}

bool twoDigits(std::string_view s, std::size_t* i, int* v) {
  if (*i + 1 >= s.size() || !isDigit(s[*i]) || !isDigit(s[*i + 1])) return false;
  *v = (s[*i] - '0') * 10 + (s[*i + 1] - '0');
  *i += 2;
  return true;
}

// The time of day h:m:s with an optional fraction: a point and at least one digit.
bool timeOfDay(std::string_view s, std::size_t* i, YamlDate* d) {
  if (!oneOrTwo(s, i, &d->hour) || *i >= s.size() || s[(*i)++] != ':') return false;
  if (!oneOrTwo(s, i, &d->minute) || *i >= s.size() || s[(*i)++] != ':') return false;
  if (!oneOrTwo(s, i, &d->second)) return false;
  if (d->hour > 23 || d->minute > 59 || d->second > 59) return false;
  if (*i < s.size() && s[*i] == '.') {
    std::size_t start = ++*i;
    while (*i < s.size() && isDigit(s[*i])) ++*i;
    if (*i == start) return false;
    d->fraction = s.substr(start, *i - start);
  }
  return true;
}

}  // namespace

std::optional<YamlDate> ReadYamlDate(std::string_view s) {
  if (s.size() < 8) return std::nullopt;
  for (std::size_t k = 0; k < 4; ++k) {
    if (!isDigit(s[k])) return std::nullopt;
  }
  if (s[4] != '-') return std::nullopt;
  YamlDate d;
  d.year = (s[0] - '0') * 1000 + (s[1] - '0') * 100 + (s[2] - '0') * 10 + (s[3] - '0');
  std::size_t i = 5;
  if (!oneOrTwo(s, &i, &d.month) || i >= s.size() || s[i++] != '-') return std::nullopt;
  if (!oneOrTwo(s, &i, &d.day)) return std::nullopt;
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > kDays[d.month - 1]) {
    return std::nullopt;
  }
  bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
  if (d.month == 2 && d.day == 29 && !leap) return std::nullopt;
  if (i == s.size()) return d;
  char sep = s[i++];
  if (sep != 'T' && sep != 't' && sep != ' ') return std::nullopt;
  if (!timeOfDay(s, &i, &d)) return std::nullopt;
  if (sep == ' ') {
    if (i != s.size()) return std::nullopt;
    return d;
  }
  if (i < s.size() && s[i] == 'Z') {
    if (++i != s.size()) return std::nullopt;
    return d;
  }
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    d.offsetSign = s[i++];
    if (!twoDigits(s, &i, &d.offsetHour) || i >= s.size() || s[i++] != ':') return std::nullopt;
    if (!twoDigits(s, &i, &d.offsetMinute) || i != s.size()) return std::nullopt;
    return d;
  }
  return std::nullopt;
}

}  // namespace vyr::output
