#include "output/yaml_text.h"

#include <cstdint>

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
  bool blankBeforeBreak = false;
  bool blankAfterBreak = false;
  bool colonBlank = false;      // ": " or ":\t"
  bool hashAfterBlank = false;  // " #" or "\t#"
};

Analysis analyze(std::string_view s) {
  Analysis a;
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

// Reads one or two digits at s[*i] into *v.
bool oneOrTwo(std::string_view s, std::size_t* i, int* v) {
  if (*i >= s.size() || !isDigit(s[*i])) return false;
  *v = s[(*i)++] - '0';
  if (*i < s.size() && isDigit(s[*i])) *v = *v * 10 + (s[(*i)++] - '0');
  return true;
}

bool timeOfDay(std::string_view s, std::size_t* i) {
  int h, m, sec;
  if (!oneOrTwo(s, i, &h) || *i >= s.size() || s[(*i)++] != ':') return false;
  if (!oneOrTwo(s, i, &m) || *i >= s.size() || s[(*i)++] != ':') return false;
  if (!oneOrTwo(s, i, &sec)) return false;
  if (h > 23 || m > 59 || sec > 59) return false;
  if (*i + 1 < s.size() && s[*i] == '.' && isDigit(s[*i + 1])) {
    ++*i;
    while (*i < s.size() && isDigit(s[*i])) ++*i;
  }
  return true;
}

// A date of four-digit year, month and day, alone, or with "T" or "t", a time of day and
// a zone, or with a blank and a time of day.
bool isTimestamp(std::string_view s) {
  if (s.size() < 8) return false;
  for (int k = 0; k < 4; ++k) {
    if (!isDigit(s[static_cast<std::size_t>(k)])) return false;
  }
  if (s[4] != '-') return false;
  std::size_t i = 5;
  int month, day;
  if (!oneOrTwo(s, &i, &month) || i >= s.size() || s[i++] != '-') return false;
  if (!oneOrTwo(s, &i, &day)) return false;
  int year = (s[0] - '0') * 1000 + (s[1] - '0') * 100 + (s[2] - '0') * 10 + (s[3] - '0');
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return false;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && day == 29 && !leap) return false;
  if (i == s.size()) return true;
  if (s[i] == 'T' || s[i] == 't') {
    ++i;
    if (!timeOfDay(s, &i)) return false;
    if (i < s.size() && s[i] == 'Z') return i + 1 == s.size();
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      ++i;
      if (s.size() - i != 5) return false;
      return isDigit(s[i]) && isDigit(s[i + 1]) && s[i + 2] == ':' && isDigit(s[i + 3]) &&
             isDigit(s[i + 4]);
    }
    return false;
  }
  if (s[i] == ' ') {
    ++i;
    return timeOfDay(s, &i) && i == s.size();
  }
  return false;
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

// The last, <<, is a merge key to readers of YAML 1.1 when it stands plain as a key.
constexpr std::string_view kNonTextWords[] = {
    "~",    "null", "Null",  "NULL",  "true",  "True",  "TRUE",  "false", "False", "FALSE",
    "y",    "Y",    "n",     "N",     "yes",   "Yes",   "YES",   "no",    "No",    "NO",
    "on",   "On",   "ON",    "off",   "Off",   "OFF",   ".inf",  ".Inf",  ".INF",  ".nan",
    ".NaN", ".NAN", "+.inf", "+.Inf", "+.INF", "-.inf", "-.Inf", "-.INF", "<<",
};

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

// True when the last character of s is U+2028 or U+2029.
bool endsWithSeparator(std::string_view s) {
  std::size_t n = s.size();
  return n >= 3 && static_cast<unsigned char>(s[n - 3]) == 0xE2 &&
         static_cast<unsigned char>(s[n - 2]) == 0x80 &&
         (static_cast<unsigned char>(s[n - 1]) == 0xA8 ||
          static_cast<unsigned char>(s[n - 1]) == 0xA9);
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
  if (first == ' ' || isBreak(first)) out += '2';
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
  switch (ChooseYamlStyle(s)) {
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
    // A block's last line ends with a line feed, and a reader that does not take U+2028 and
    // U+2029 for line breaks would read a text ending in one with that line feed added.
    if (s.back() == ' ' || a.blankBeforeBreak || a.nonPrintable || endsWithSeparator(s)) {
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
  if (c == '.') return isFloatForm(s);
  if (!isDigit(c) && c != '+' && c != '-') return false;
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
  return isTimestamp(s);
}

}  // namespace vyr::output
