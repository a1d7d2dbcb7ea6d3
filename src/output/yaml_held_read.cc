// The YAML of an encoder's held compact text: the reading of one value of the text into a tree
// of spans over it, each text and number left where it is, each repeated value left as its mark
// until it is written, and the escapes of a span read when it is written.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "output/yaml_held.h"
#include "vyr/base/strings.h"
#include "vyr/output/key_codes.h"

namespace vyr::output::detail {

namespace {

char32_t hex4(std::string_view s, std::size_t i) {
  char32_t v = 0;
  for (std::size_t k = i; k < i + 4 && k < s.size(); ++k) {
    char c = s[k];
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : 0;
    v = v * 16 + static_cast<char32_t>(d);
  }
  return v;
}

}  // namespace

// Skips blanks, then appends this value's node before reading it, so a container's index always
// comes before its members' indexes. A node stays appended even when the read fails, and input
// that ends before any value is kShort.
HeldYaml::Read HeldYaml::value(uint32_t& index) {
  skipBlanks();
  if (pos_ >= in_.size()) return Read::kShort;
  index = static_cast<uint32_t>(nodes_.size());
  nodes_.emplace_back();
  const char c = in_[pos_];
  switch (c) {
    case '{':
    case '[':
      return container(index, c == '{');
    case kRepeatMark: {
      // A repeat mark is refused while a repeat's own text is being read (repeat() sets whole_ for
      // that), and also when fewer than kRepeatMarkSize bytes remain.
      if (whole_ || in_.size() - pos_ < kRepeatMarkSize) return Read::kBad;
      const uint32_t k = markIndex(pos_);
      // The mark must name a known repeat whose text has at least two characters, since t[0] and
      // t[1] are read below.
      if (k >= repeats_.size() || repeats_.Text(k).size() < 2) return Read::kBad;
      const std::string_view t = repeats_.Text(k);
      Node& n = nodes_[index];
      n.type = Node::kRepeat;
      // For a repeat, len holds the repeat's index, not a length; repeat() on the writing side
      // reads it back from here.
      n.len = k;
      // A count of 1 marks a container that has members: "[1]" gives 1, while "[]", "{}" or a
      // scalar text gives 0.
      n.count = (t[0] == '{' && t[1] != '}') || (t[0] == '[' && t[1] != ']') ? 1 : 0;
      pos_ += kRepeatMarkSize;
      return Read::kOK;
    }
    case '"': {
      const char* at = nullptr;
      uint32_t len = 0;
      bool escaped = false;
      Read r = string(at, len, escaped);
      Node& n = nodes_[index];
      n.type = Node::kString;
      n.at = at;
      n.len = len;
      n.escaped = escaped;
      return r;
    }
    case 't':
      return word("true", Node::kTrue, index);
    case 'f':
      return word("false", Node::kFalse, index);
    case 'n':
      return word("null", Node::kNull, index);
    default:
      return number(index);
  }
}

[[gnu::always_inline]] inline HeldYaml::Read HeldYaml::word(std::string_view w, Node::Type type,
                                                            uint32_t index) {
  // Too few bytes left is kShort and any mismatch is kBad: "tru" at the end gives kShort, "trux"
  // gives kBad.
  if (in_.size() - pos_ < w.size()) return Read::kShort;
  if (in_.substr(pos_, w.size()) != w) return Read::kBad;
  pos_ += w.size();
  nodes_[index].type = type;
  return Read::kOK;
}

// Takes every character that can occur in a JSON number without checking their order; from_chars
// checks the order when the number is written. The node spans the digits in place.
[[gnu::always_inline]] inline HeldYaml::Read HeldYaml::number(uint32_t index) {
  std::size_t i = pos_;
  while (i < in_.size()) {
    char c = in_[i];
    if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E') {
      ++i;
    } else {
      break;
    }
  }
  // A number ends only where something follows, but for one that is all of a whole text.
  if (i == in_.size() && !whole_) return Read::kShort;
  if (i == pos_) return Read::kBad;
  Node& n = nodes_[index];
  n.type = Node::kNumber;
  n.at = in_.data() + pos_;
  n.len = static_cast<uint32_t>(i - pos_);
  pos_ = i;
  return Read::kOK;
}

// Scans from just after the opening quote to the first unescaped quote. A backslash skips the next
// byte, so \" does not end the span, and a kept span never ends in a lone backslash. The span
// leaves out the quotes, and its escapes are only flagged, not read. escaped is only ever set, so
// callers pass it in as false.
[[gnu::always_inline]] inline HeldYaml::Read HeldYaml::string(const char*& at, uint32_t& len,
                                                              bool& escaped) {
  const std::size_t from = pos_ + 1;
  const char* p = in_.data();
  const std::size_t size = in_.size();
  for (std::size_t q = from; q < size; ++q) {
    if (p[q] == '"') {
      at = p + from;
      len = static_cast<uint32_t>(q - from);
      pos_ = q + 1;
      return Read::kOK;
    }
    if (p[q] == '\\') {
      escaped = true;
      ++q;
    }
  }
  return Read::kShort;
}

[[gnu::always_inline]] inline HeldYaml::Read HeldYaml::container(uint32_t index, bool object) {
  nodes_[index].type = object ? Node::kObject : Node::kArray;
  ++pos_;
  const char close = object ? '}' : ']';
  uint32_t last = kNone;
  for (bool firstMember = true;; firstMember = false) {
    skipBlanks();
    if (pos_ >= in_.size()) return Read::kShort;
    if (in_[pos_] == close) {
      ++pos_;
      return Read::kOK;
    }
    // Every member except the first needs a comma before it, so "[,1]" is bad, and so is "[1,]",
    // because ']' is no value.
    if (!firstMember) {
      if (in_[pos_] != ',') return Read::kBad;
      ++pos_;
      skipBlanks();
      if (pos_ >= in_.size()) return Read::kShort;
    }
    uint16_t code = 0;
    const char* keyAt = nullptr;
    uint32_t keyLen = 0;
    bool keyEscaped = false;
    if (object) {
      if (Read r = key(code, keyAt, keyLen, keyEscaped); r != Read::kOK) return r;
    }
    uint32_t child = 0;
    if (Read r = value(child); r != Read::kOK) return r;
    // The reference is taken only after value() returns, because nested reads append to nodes_ and
    // may move it.
    Node& n = nodes_[child];
    n.code = code;
    n.keyAt = keyAt;
    n.keyLen = keyLen;
    n.keyEscaped = keyEscaped;
    // While last is kNone, this member is the first, so it goes in the container's first; later
    // members are chained through next.
    if (last == kNone) {
      nodes_[index].first = child;
    } else {
      nodes_[last].next = child;
    }
    last = child;
    ++nodes_[index].count;
  }
}

// A key is either a two-character code, with no colon after it in the text, or a quoted string
// followed by ':'. code is the code's index plus one, so 0 means a text key.
[[gnu::always_inline]] inline HeldYaml::Read HeldYaml::key(uint16_t& code, const char*& at,
                                                           uint32_t& len, bool& escaped) {
  const char c = in_[pos_];
  if (KeyCodeForm::StartsCode(c)) {
    if (pos_ + 1 >= in_.size()) return Read::kShort;
    const std::size_t i = KeyCodeForm::CodeIndex(c, in_[pos_ + 1]);
    if (i >= names_.size()) return Read::kBad;
    code = static_cast<uint16_t>(i + 1);
    pos_ += 2;
    return Read::kOK;
  }
  if (c != '"') return Read::kBad;
  if (Read r = string(at, len, escaped); r != Read::kOK) return r;
  skipBlanks();
  if (pos_ >= in_.size()) return Read::kShort;
  if (in_[pos_] != ':') return Read::kBad;
  ++pos_;
  return Read::kOK;
}

// A span without escapes comes back as a view into the input; an escaped one is read into store,
// and the returned view lasts only until store changes.
std::string_view HeldYaml::text(const char* at, uint32_t len, bool escaped, std::string& store) {
  std::string_view raw(at, len);
  if (!escaped) return raw;
  store.clear();
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\') {
      store += raw[i];
      continue;
    }
    char e = raw[++i];
    switch (e) {
      case 'b':
        store += '\b';
        break;
      case 'f':
        store += '\f';
        break;
      case 'n':
        store += '\n';
        break;
      case 'r':
        store += '\r';
        break;
      case 't':
        store += '\t';
        break;
      case 'u': {
        char32_t r = hex4(raw, i + 1);
        i += 4;
        if (r >= 0xD800 && r < 0xDC00 && i + 6 < raw.size() && raw[i + 1] == '\\' &&
            raw[i + 2] == 'u') {
          char32_t low = hex4(raw, i + 3);
          if (low >= 0xDC00 && low < 0xE000) {
            r = 0x10000 + ((r - 0xD800) << 10) + (low - 0xDC00);
            i += 6;
          }
        }
        // A surrogate left unpaired is written as U+FFFD.
        if (r >= 0xD800 && r < 0xE000) r = 0xFFFD;
        base::AppendRune(store, r);
        break;
      }
      default:  // '"', '\\', '/'
        store += e;
        break;
    }
  }
  return store;
}

}  // namespace vyr::output::detail
