#include "vyr/http/trace.h"

#include <cstddef>

#include "vyr/base/strings.h"

namespace vyr::http {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The index just past the JSON string that starts at text[i] (a quote); npos if unterminated.
std::size_t stringEnd(std::string_view text, std::size_t i) {
  for (std::size_t j = i + 1; j < text.size(); ++j) {
    if (text[j] == '\\') {
      ++j;
    } else if (text[j] == '"') {
      return j + 1;
    }
  }
  return std::string_view::npos;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The content of a JSON string without its quotes, with escapes of ASCII characters decoded
// (enough to recognise a member name however it was written).
std::string unescape(std::string_view quoted) {
  std::string out;
  std::string_view s = quoted.substr(1, quoted.size() - 2);
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out += s[i];
      continue;
    }
    char e = s[++i];
    if (e == 'u' && i + 4 < s.size()) {
      int v = 0;
      for (std::size_t k = 1; k <= 4 && v >= 0; ++k) {
        int h = hexValue(s[i + k]);
        v = h < 0 ? -1 : v * 16 + h;
      }
      if (v >= 0 && v < 0x80) {
        out += static_cast<char>(v);
        i += 4;
        continue;
      }
    }
    out += e;
  }
  return out;
}

// The index just past the JSON value that starts at text[i].
std::size_t valueEnd(std::string_view text, std::size_t i) {
  if (i >= text.size()) return i;
  char c = text[i];
  if (c == '"') {
    auto e = stringEnd(text, i);
    return e == std::string_view::npos ? text.size() : e;
  }
  if (c == '{' || c == '[') {
    int depth = 0;
    for (std::size_t j = i; j < text.size(); ++j) {
      char d = text[j];
      if (d == '"') {
        auto e = stringEnd(text, j);
        if (e == std::string_view::npos) return text.size();
        j = e - 1;
      } else if (d == '{' || d == '[') {
        ++depth;
      } else if (d == '}' || d == ']') {
        if (--depth == 0) return j + 1;
      }
    }
    return text.size();
  }
  std::size_t j = i;
  while (j < text.size() && text[j] != ',' && text[j] != '}' && text[j] != ']' && !isSpace(text[j]))
    ++j;
  return j;
}

}  // namespace

std::string MaskSecrets(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '"') {
      out += text[i++];
      continue;
    }
    std::size_t end = stringEnd(text, i);
    if (end == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    std::string_view quoted = text.substr(i, end - i);
    out.append(quoted);
    i = end;
    std::size_t k = i;
    while (k < text.size() && isSpace(text[k])) ++k;
    if (k >= text.size() || text[k] != ':') continue;
    // Member names are matched without regard to letter case, as the reply decoder does.
    std::string name = base::ToLower(unescape(quoted));
    // The console URL carries its own credential: anyone holding it gets the console.
    if (name != "password" && name != "root_password" && name != "wss_url") continue;
    std::size_t v = k + 1;
    while (v < text.size() && isSpace(text[v])) ++v;
    out.append(text.substr(i, v - i));
    std::size_t ve = valueEnd(text, v);
    std::string_view value = text.substr(v, ve - v);
    if (value == "null" || value.empty()) {
      out.append(value);
    } else {
      out += '"';
      out += kMasked;
      out += '"';
    }
    i = ve;
  }
  return out;
}

}  // namespace vyr::http
