#include "vyr/api/json.h"

#include <string>

#include "vyr/api/member.h"
#include "vyr/api/record_decode.h"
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

namespace {

// The members whose values are stack documents, which the API echoes as they were sent: their
// objects and values are the document's (which vyr bounds when it reads one) and decode into
// plain JSON values, so they are not counted against the limits of the records around them.
bool isDocumentKey(std::string_view key) { return key == "spec" || key == "applied_spec"; }

}  // namespace

ShapeFault CheckShape(std::string_view text) {
  int depth = 0;
  std::size_t values = 1;  // the text's own value
  std::size_t objects = 0;
  bool opened = false;    // just after a bracket: a value follows unless the bracket closes
  bool afterKey = false;  // just after a document member's key: its colon follows
  bool docNext = false;   // just after that colon: the document's object follows
  int docDepth = 0;       // inside a document's object: the depth its brackets opened to
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    char c = text[i];
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    const bool counting = docDepth == 0;
    if (opened) {
      opened = false;
      if (counting && c != ']' && c != '}' && ++values > kMaxJSONValues) {
        return ShapeFault::kTooManyValues;
      }
    }
    const bool key = afterKey, doc = docNext;
    afterKey = docNext = false;
    switch (c) {
      case '"': {
        // To the closing quote, over escaped characters.
        const std::size_t first = i + 1;
        for (++i; i < n; ++i) {
          i = text.find_first_of("\"\\", i);
          if (i == std::string_view::npos) return ShapeFault::kNone;
          if (text[i] == '"') break;
          ++i;
        }
        afterKey = counting && isDocumentKey(text.substr(first, i - first));
        break;
      }
      case ':':
        docNext = key;
        break;
      case '{':
        if (counting && !doc && ++objects > kMaxJSONObjects) return ShapeFault::kTooManyObjects;
        if (++depth > kMaxJSONDepth) return ShapeFault::kTooDeep;
        if (doc) docDepth = depth;
        opened = true;
        break;
      case '[':
        if (++depth > kMaxJSONDepth) return ShapeFault::kTooDeep;
        opened = true;
        break;
      case ']':
      case '}':
        if (depth == docDepth) docDepth = 0;
        --depth;
        break;
      case ',':
        if (counting && ++values > kMaxJSONValues) return ShapeFault::kTooManyValues;
        break;
      default:
        break;
    }
  }
  return ShapeFault::kNone;
}

base::Result<nlohmann::json> ParseJSON(std::string_view text) {
  switch (CheckShape(text)) {
    case ShapeFault::kNone:
      break;
    case ShapeFault::kTooDeep:
      return base::NewError("json: exceeded max depth");
    case ShapeFault::kTooManyValues:
      return base::Errorf("json: more than {} values", kMaxJSONValues);
    case ShapeFault::kTooManyObjects:
      return base::Errorf("json: more than {} objects", kMaxJSONObjects);
  }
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

bool MemberGiven(std::string_view text, std::initializer_list<std::string_view> path) {
  base::Result<nlohmann::json> j = ParseJSON(text);
  if (!j.ok()) return false;
  const nlohmann::json* at = &*j;
  for (std::string_view key : path) {
    if (!at->is_object()) return false;
    at = detail::FindMember(*at, key);
    if (at == nullptr) return false;
  }
  return !at->is_null();
}

}  // namespace vyr::api
