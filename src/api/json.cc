#include "vyr/api/json.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "vyr/api/json_free.h"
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

namespace {

using Json = nlohmann::json;

bool hasUpper(std::string_view key) {
  bool upper = false;
  for (char c : key) upper |= static_cast<unsigned char>(c - 'A') < 26;
  return upper;
}

std::string folded(std::string_view key) {
  std::string out(key);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A number the text holds beyond the range of a double: which of the text's numbers it is
// (counted from 0 in the order of the text) and its text.
struct Overflow {
  std::size_t number;
  std::string text;
};

// Builds the tree from the reader's events as the JSON library's own builder does, but for the
// numbers in overflows, held as OutOfRange values; with order, the objects whose keys differ
// only in letter case have the order of their keys noted there.
class TreeBuilder {
 public:
  TreeBuilder(Json& root, KeyOrder* order, const std::vector<Overflow>& overflows)
      : root_(root), order_(order), overflows_(overflows) {}

  bool null() {
    value(nullptr);
    return true;
  }
  bool boolean(bool b) {
    value(b);
    return true;
  }
  bool number_integer(Json::number_integer_t n) { return number(n); }
  bool number_unsigned(Json::number_unsigned_t n) { return number(n); }
  bool number_float(Json::number_float_t n, const Json::string_t&) { return number(n); }
  bool string(Json::string_t& s) {
    value(s);
    return true;
  }
  bool binary(Json::binary_t& b) {
    value(Json::binary(b));
    return true;
  }
  bool start_object(std::size_t) {
    Json* o = value(Json::value_t::object);
    stack_.push_back(o);
    objects_.push_back({&o->get_ref<Json::object_t&>(), kNotNoting});
    return true;
  }
  bool key(Json::string_t& k) {
    Open& open = objects_.back();
    auto [at, fresh] = open.members->try_emplace(k);
    // A value given again replaces the one before, with whatever was noted inside it.
    if (!fresh && order_ != nullptr && !order_->Empty()) forget(at->second);
    slot_ = &at->second;
    if (order_ == nullptr) return true;
    if (open.from == kNotNoting) {
      // Keys that differ only in letter case include one with a capital: from the first such
      // key on, the keys of the object are noted (those before it came before all of them).
      if (!hasUpper(k)) return true;
      open.from = keys_.size();
    }
    keys_.push_back(&at->first);
    return true;
  }
  bool end_object() {
    const Open open = objects_.back();
    objects_.pop_back();
    stack_.pop_back();
    if (open.from != kNotNoting) {
      noteCases(open);
      keys_.resize(open.from);
    }
    return true;
  }
  bool start_array(std::size_t) {
    stack_.push_back(value(Json::value_t::array));
    return true;
  }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error_ = e.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  static constexpr std::size_t kNotNoting = static_cast<std::size_t>(-1);
  struct Open {
    Json::object_t* members;
    std::size_t from;  // where its keys start in keys_, while they are noted
  };

  template <class V>
  Json* value(V&& v) {
    if (stack_.empty()) {
      root_ = Json(std::forward<V>(v));
      return &root_;
    }
    if (stack_.back()->is_array()) {
      auto& items = stack_.back()->get_ref<Json::array_t&>();
      items.emplace_back(std::forward<V>(v));
      return &items.back();
    }
    *slot_ = Json(std::forward<V>(v));
    return slot_;
  }

  template <class N>
  bool number(N n) {
    if (next_ < overflows_.size() && overflows_[next_].number == numbers_) {
      const std::string& text = overflows_[next_++].text;
      value(Json::binary(Json::binary_t::container_type(text.begin(), text.end())));
    } else {
      value(n);
    }
    ++numbers_;
    return true;
  }

  // Notes the order of the object's keys when two of them differ only in letter case: a key
  // with a capital whose folded form is another key of the object, or that of another such key.
  void noteCases(const Open& open) {
    std::vector<const std::string*> upper;
    for (std::size_t i = open.from; i < keys_.size(); ++i) {
      if (hasUpper(*keys_[i])) upper.push_back(keys_[i]);
    }
    std::sort(upper.begin(), upper.end());
    upper.erase(std::unique(upper.begin(), upper.end()), upper.end());
    std::vector<std::string> folds;
    bool cases = false;
    for (const std::string* k : upper) {
      folds.push_back(folded(*k));
      cases = cases || open.members->count(folds.back()) != 0;
    }
    if (!cases) {
      std::sort(folds.begin(), folds.end());
      cases = std::adjacent_find(folds.begin(), folds.end()) != folds.end();
    }
    if (!cases) return;
    // Each key where it came last.
    KeyOrder::Places places;
    for (std::size_t i = open.from; i < keys_.size(); ++i) places[*keys_[i]] = i - open.from;
    order_->Note(open.members, std::move(places));
  }

  // Drops what was noted of the objects in v, which is about to be replaced.
  void forget(const Json& v) {
    std::vector<const Json*> todo{&v};
    while (!todo.empty()) {
      const Json* at = todo.back();
      todo.pop_back();
      if (at->is_object()) order_->Forget(&at->get_ref<const Json::object_t&>());
      if (at->is_structured()) {
        for (const Json& child : *at) todo.push_back(&child);
      }
    }
  }

  Json& root_;
  KeyOrder* order_;
  const std::vector<Overflow>& overflows_;
  std::size_t numbers_ = 0;  // the numbers read so far
  std::size_t next_ = 0;     // the first of overflows_ not yet read
  std::vector<Json*> stack_;
  std::vector<Open> objects_;
  std::vector<const std::string*> keys_;  // the keys noted of the objects open, in order
  Json* slot_ = nullptr;
  std::string error_;
};

bool build(std::string_view text, Json& root, KeyOrder* order,
           const std::vector<Overflow>& overflows, std::string& error) {
  if (order != nullptr) order->Clear();
  TreeBuilder b(root, order, overflows);
  if (Json::sax_parse(text.begin(), text.end(), &b)) return true;
  error = b.error();
  return false;
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of the escape \uXXXX at i, else -1.
long unitAt(std::string_view t, std::size_t i) {
  if (i > t.size() || t.size() - i < 6 || t[i] != '\\' || t[i + 1] != 'u') return -1;
  long v = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    int h = hex(t[k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

// Makes readable, in place, what the library's reader refuses but decoding takes: an escaped
// surrogate that is not half of a pair becomes \ufffd; a number beyond the range of a double
// becomes 0 (and blanks), and is noted in overflows to be held as such. Every place in the
// text stays where it was, and so do the places in a message about it. False when there is
// nothing of the kind.
bool mend(std::string& t, std::vector<Overflow>& overflows) {
  bool mended = false;
  std::size_t numbers = 0;
  const std::size_t n = t.size();
  for (std::size_t i = 0; i < n;) {
    const char c = t[i];
    if (c == '"') {
      for (++i; i < n && t[i] != '"'; ++i) {
        if (t[i] != '\\') continue;
        const long unit = unitAt(t, i);
        if (unit < 0xD800 || unit > 0xDFFF) {
          ++i;  // the escaped byte
          continue;
        }
        const long low = unitAt(t, i + 6);
        if (unit <= 0xDBFF && low >= 0xDC00 && low <= 0xDFFF) {
          i += 11;  // the pair, less the loop's step
          continue;
        }
        t.replace(i, 6, "\\ufffd");
        mended = true;
        i += 5;
      }
      ++i;
      continue;
    }
    if (c != '-' && (c < '0' || c > '9')) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < n && (std::isdigit(static_cast<unsigned char>(t[end])) || t[end] == '-' ||
                       t[end] == '+' || t[end] == '.' || t[end] == 'e' || t[end] == 'E')) {
      ++end;
    }
    const std::string text = t.substr(i, end - i);
    if (IsJSONNumber(text) && std::isinf(std::strtod(text.c_str(), nullptr))) {
      overflows.push_back({numbers, text});
      t.replace(i, end - i, end - i, ' ');
      t[i] = '0';
      mended = true;
    }
    ++numbers;
    i = end;
  }
  return mended;
}

}  // namespace

bool IsJSONNumber(std::string_view t) {
  std::size_t i = 0;
  auto digits = [&] {
    std::size_t from = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    return i > from;
  };
  if (i < t.size() && t[i] == '-') ++i;
  if (i < t.size() && t[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < t.size() && t[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == t.size();
}

const KeyOrder::Places* KeyOrder::Of(const nlohmann::json& obj) const {
  if (objects_.empty() || !obj.is_object()) return nullptr;
  auto it = objects_.find(&obj.get_ref<const nlohmann::json::object_t&>());
  return it == objects_.end() ? nullptr : &it->second;
}

long KeyOrder::Place(const Places& places, const std::string& key) {
  auto it = places.find(key);
  return it == places.end() ? -1 : static_cast<long>(it->second);
}

void KeyOrder::Note(const nlohmann::json::object_t* obj, Places places) {
  objects_[obj] = std::move(places);
}

namespace {
thread_local const KeyOrder* current = nullptr;
}  // namespace

const KeyOrder* KeyOrder::Current() { return current; }

KeyOrder::Scope::Scope(const KeyOrder& order) : previous_(current) { current = &order; }
KeyOrder::Scope::~Scope() { current = previous_; }

bool IsOutOfRange(const nlohmann::json& j) { return j.is_binary(); }

base::Error OutOfRange(const nlohmann::json& j) {
  const auto& text = j.get_binary();
  return base::Errorf("json: number overflow parsing '{}'",
                      std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

base::Result<nlohmann::json> ParseJSON(std::string_view text, KeyOrder* order) {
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
  // Replies are almost always valid UTF-8: those are parsed where they are.
  std::string valid;
  if (!base::ValidUTF8(text)) {
    valid = validUTF8(text);
    text = valid;
  }
  std::string error;
  // A tree left half built, by a refused text or a failed allocation, is freed without taking
  // memory.
  Json root;
  FreesTree<Json> freed(root);
  try {
    if (build(text, root, order, {}, error)) return base::Result<Json>(std::move(root));
    // Rarely, what the reader refused is taken on a second reading; else its first failure,
    // the first in the text, is the one told.
    std::string mended(text);
    std::vector<Overflow> overflows;
    std::string again;
    FreeTree(root);
    if (mend(mended, overflows) && build(mended, root, order, overflows, again)) {
      return base::Result<Json>(std::move(root));
    }
  } catch (const nlohmann::json::exception& e) {
    error = e.what();
  }
  // The library's messages start with its own tag, such as "[json.exception.parse_error.101] ".
  std::string_view what = error;
  if (!what.empty() && what[0] == '[') {
    std::size_t close = what.find("] ");
    if (close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  return base::Errorf("json: {}", what);
}

bool MemberGiven(std::string_view text, std::initializer_list<std::string_view> path) {
  KeyOrder order;
  base::Result<nlohmann::json> j = ParseJSON(text, &order);
  if (!j.ok()) return false;
  KeyOrder::Scope scope(order);
  const nlohmann::json* at = &*j;
  for (std::string_view key : path) {
    if (!at->is_object()) return false;
    at = detail::FindMember(*at, key);
    if (at == nullptr) return false;
  }
  return !at->is_null();
}

}  // namespace vyr::api
