#include "vyr/api/json.h"

#include <string>

#include "vyr/base/strings.h"
#include "vyr/base/utf8.h"

namespace vyr::api {
namespace {

// text with every byte that does not belong to a valid UTF-8 sequence replaced by U+FFFD.
std::string validUTF8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    char32_t r = base::DecodeRune(text, i, &len);
    if (r == 0xFFFD && len == 1) {
      out.append(text, run, i - run);
      base::AppendRune(out, 0xFFFD);
      run = i + 1;
    }
    i += len;
  }
  out.append(text, run, text.size() - run);
  return out;
}

}  // namespace

bool NestedTooDeep(std::string_view text) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJSONDepth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

base::Result<nlohmann::json> ParseJSON(std::string_view text) {
  if (NestedTooDeep(text)) return base::NewError("json: exceeded max depth");
  try {
    // Replies are almost always valid UTF-8: those are parsed where they are.
    if (base::ValidUTF8(text)) return nlohmann::json::parse(text.begin(), text.end());
    std::string valid = validUTF8(text);
    return nlohmann::json::parse(valid.begin(), valid.end());
  } catch (const nlohmann::json::exception& e) {
    // The library's messages start with its own tag, such as "[json.exception.parse_error.101] ".
    std::string_view what = e.what();
    if (!what.empty() && what[0] == '[') {
      std::size_t close = what.find("] ");
      if (close != std::string_view::npos) what.remove_prefix(close + 2);
    }
    return base::Errorf("json: {}", what);
  }
}

}  // namespace vyr::api
