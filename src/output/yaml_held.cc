// The YAML form of an encoder's held compact text: the document that the YAML writer writes
// for the value the text is the JSON form of, read one element of the outermost array at a
// time into a small tree of spans over the text instead of into a generic value tree. A value
// that the text holds once for all its repeats (a record that many items share) is read and
// written once per place it takes in the document, and copied from then on.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <deque>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "output/parts.h"
#include "output/yaml_text.h"
#include "vyr/base/errors.h"
#include "vyr/base/strings.h"
#include "vyr/output/json.h"
#include "vyr/output/numbers.h"
#include "vyr/output/yaml.h"

namespace vyr::output {

namespace {

using detail::appendNumber;
using detail::appendStyled;
using detail::appendText;
using detail::hasLineBreak;

constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

// Map keys in the order of the YAML writer: the natural order, keys it finds equal in byte
// order (the order of the tree's maps, which the writer's stable sort keeps).
bool keyBefore(std::string_view a, std::string_view b) {
  if (YamlKeyLess(a, b)) return true;
  if (YamlKeyLess(b, a)) return false;
  return a < b;
}

// One value of the element being written. Texts and numbers are spans of the text or of a
// repeated value's text; a key is a code of the encoder's or a span.
struct Node {
  // kRepeat: a repeated value not read yet, its index in len (see HeldYaml::repeat); its count
  // is 1 when it is an object or array with something in it.
  enum Type : uint8_t { kObject, kArray, kString, kNumber, kTrue, kFalse, kNull, kRepeat };
  Type type = kNull;
  bool escaped = false;     // the text holds escapes
  bool keyEscaped = false;  // the key holds escapes
  uint16_t code = 0;        // the key's code, 0 for a key in keyAt and keyLen
  uint32_t keyLen = 0;
  uint32_t len = 0;
  const char* keyAt = nullptr;
  const char* at = nullptr;              // a text's bytes inside its quotes, a number's text
  uint32_t first = kNone, next = kNone;  // the first member or element; the next sibling
  uint32_t count = 0;
};

// In the text being read, a repeated value stands as this byte (which no JSON text holds)
// and the three bytes of its index.
constexpr char kRepeatMark = '\0';
constexpr std::size_t kRepeatMarkSize = 4;

// Why a value could not be read: its text ends before it does, or it is no JSON.
enum class Read { kOK, kShort, kBad };

// The writer's choice of style for texts that repeat (a status, a location's name): kept per
// text in a small table, so that each is looked at once while it stays there.
class StyleCache {
 public:
  YamlStyle style(std::string_view s) {
    if (s.size() > kLongest) return ChooseYamlStyle(s);
    uint64_t h = 1469598103934665603ull;
    for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    Slot& slot = slots_[h % kSlots];
    if (slot.filled && slot.text == s) return slot.style;
    slot.text.assign(s);
    slot.style = ChooseYamlStyle(s);
    slot.filled = true;
    return slot.style;
  }

 private:
  static constexpr std::size_t kLongest = 64;
  static constexpr std::size_t kSlots = 2039;
  struct Slot {
    std::string text;
    YamlStyle style = YamlStyle::kPlain;
    bool filled = false;
  };
  std::vector<Slot> slots_ = std::vector<Slot>(kSlots);
};

class HeldYaml {
 public:
  HeldYaml(base::Writer& w, const std::vector<std::string>& keyTexts) : w_(&w) {
    // A coded key's text is "key": with a plain key; its name, its place among all the codes'
    // names and its YAML form are found once.
    names_.reserve(keyTexts.size());
    for (const std::string& t : keyTexts)
      names_.push_back(std::string_view(t).substr(1, t.size() - 3));
    std::vector<uint32_t> order(names_.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return keyBefore(names_[a], names_[b]); });
    rank_.resize(names_.size());
    for (uint32_t i = 0; i < order.size(); ++i) rank_[order[i]] = i;
    keyYaml_.resize(names_.size());
    for (std::size_t i = 0; i < names_.size(); ++i) {
      if (complexKey(names_[i])) continue;
      appendText(keyYaml_[i], names_[i], 0);
      keyYaml_[i] += ':';
    }
    out_.reserve(kFlushAt + 4096);
  }

  // Takes the next piece of the held text; kept is the index of a repeated value's text
  // (which stays where it is until the end), else -1.
  base::Error Feed(std::string_view piece, int64_t kept) {
    if (kept < 0 || static_cast<uint64_t>(kept) >= kMostRepeats) {
      buf_.append(piece);
    } else {
      const auto k = static_cast<std::size_t>(kept);
      if (k >= repeats_.size()) repeats_.resize(k + 1);
      repeats_[k].text = piece;
      const char mark[kRepeatMarkSize] = {kRepeatMark, static_cast<char>(k & 0xFF),
                                          static_cast<char>((k >> 8) & 0xFF),
                                          static_cast<char>((k >> 16) & 0xFF)};
      buf_.append(mark, kRepeatMarkSize);
    }
    if (buf_.size() - pos_ < need_) return {};
    return drain(false);
  }

  // After the last piece.
  base::Error Finish() { return EndPart(true); }

  // Begins a part of the text that starts at its start (first) or right after an element of
  // the outermost array, written to w. What was written before is known from then on.
  void BeginPart(bool first, base::Writer& w) {
    w_ = &w;
    buf_.clear();
    pos_ = 0;
    need_ = kFeedAt;
    state_ = first ? State::kStart : State::kAfter;
    out_.clear();
  }
  // After the last piece of a part that ends at the end of the text (last) or right after an
  // element of the outermost array.
  base::Error EndPart(bool last) {
    if (base::Error err = drain(true)) return err;
    if (state_ != (last ? State::kDone : State::kAfter)) return bad();
    if (out_.empty()) return {};
    base::Error err = w_->Write(out_);
    out_.clear();
    return err;
  }

 private:
  enum class State { kStart, kFirst, kElement, kAfter, kDone };

  static bool complexKey(std::string_view key) { return key.size() > 128 || hasLineBreak(key); }

  base::Error bad() const { return base::Errorf("the list's text cannot be read as JSON"); }

  // Writes every whole element in the text taken so far.
  base::Error drain(bool last) {
    in_ = buf_;
    whole_ = false;
    while (state_ != State::kDone) {
      skipBlanks();
      if (pos_ >= buf_.size()) break;
      char c = in_[pos_];
      if (state_ == State::kStart) {
        if (c == kRepeatMark && buf_.size() - pos_ >= kRepeatMarkSize) {
          // The whole list held as one repeated value: read in its place.
          const uint32_t k = markIndex(pos_);
          if (k >= repeats_.size()) return bad();
          buf_.replace(pos_, kRepeatMarkSize, repeats_[k].text);
          in_ = buf_;
          continue;
        }
        if (c != '[') return bad();
        ++pos_;
        state_ = State::kFirst;
        continue;
      }
      if (state_ == State::kFirst) {
        if (c == ']') {
          ++pos_;
          out_ += "[]\n";
          state_ = State::kDone;
          break;
        }
        state_ = State::kElement;
        continue;
      }
      if (state_ == State::kAfter) {
        ++pos_;
        if (c == ']') {
          state_ = State::kDone;
        } else if (c == ',') {
          state_ = State::kElement;
        } else {
          return bad();
        }
        continue;
      }
      // One element: read whole, or left for more text.
      nodes_.clear();
      keys_.clear();
      const std::size_t start = pos_;
      uint32_t root = 0;
      Read r = value(root);
      if (r == Read::kBad) return bad();
      if (r == Read::kShort) {
        pos_ = start;
        break;
      }
      if (base::Error err = element(root)) return err;
      state_ = State::kAfter;
      if (out_.size() >= kFlushAt) {
        if (base::Error err = w_->Write(out_)) return err;
        out_.clear();
      }
    }
    if (last) return {};
    // The text read is dropped; what is left of an element waits for at least twice as much.
    std::size_t left = buf_.size() - pos_;
    buf_.erase(0, pos_);
    pos_ = 0;
    need_ = std::max(kFeedAt, 2 * left);
    return {};
  }

  // The index in the mark at byte at of in_.
  uint32_t markIndex(std::size_t at) const {
    const auto* b = reinterpret_cast<const unsigned char*>(in_.data() + at + 1);
    return b[0] | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16);
  }

  void skipBlanks() {
    while (pos_ < in_.size() &&
           (in_[pos_] == ' ' || in_[pos_] == '\n' || in_[pos_] == '\t' || in_[pos_] == '\r')) {
      ++pos_;
    }
  }

  // Reads the value at pos_ into a new node.
  Read value(uint32_t& index) {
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
        if (whole_ || in_.size() - pos_ < kRepeatMarkSize) return Read::kBad;
        const uint32_t k = markIndex(pos_);
        if (k >= repeats_.size() || repeats_[k].text.size() < 2) return Read::kBad;
        const std::string_view t = repeats_[k].text;
        Node& n = nodes_[index];
        n.type = Node::kRepeat;
        n.len = k;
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

  Read word(std::string_view w, Node::Type type, uint32_t index) {
    if (in_.size() - pos_ < w.size()) return Read::kShort;
    if (in_.substr(pos_, w.size()) != w) return Read::kBad;
    pos_ += w.size();
    nodes_[index].type = type;
    return Read::kOK;
  }

  Read number(uint32_t index) {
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

  // A quoted text at pos_: the span inside the quotes.
  Read string(const char*& at, uint32_t& len, bool& escaped) {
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

  Read container(uint32_t index, bool object) {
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
      Node& n = nodes_[child];
      n.code = code;
      n.keyAt = keyAt;
      n.keyLen = keyLen;
      n.keyEscaped = keyEscaped;
      if (last == kNone) {
        nodes_[index].first = child;
      } else {
        nodes_[last].next = child;
      }
      last = child;
      ++nodes_[index].count;
    }
  }

  // A member's key and its colon: a code (two bytes, see JsonEncoder::KeyCodes) or a text.
  Read key(uint16_t& code, const char*& at, uint32_t& len, bool& escaped) {
    const auto c = static_cast<unsigned char>(in_[pos_]);
    if (c >= 0x01 && c < 0x20) {
      if (pos_ + 1 >= in_.size()) return Read::kShort;
      std::size_t i = (c - 1u) * 128u + (static_cast<unsigned char>(in_[pos_ + 1]) & 0x7Fu);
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

  // The text of a span with its escapes read; into store when it has any.
  static std::string_view text(const char* at, uint32_t len, bool escaped, std::string& store) {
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

  static char32_t hex4(std::string_view s, std::size_t i) {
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

  std::string_view keyOf(const Node& n) {
    if (n.code != 0) return names_[n.code - 1u];
    if (!n.keyEscaped) return std::string_view(n.keyAt, n.keyLen);
    std::string& store = keys_.emplace_back();
    return text(n.keyAt, n.keyLen, true, store);
  }

  static bool isBlock(const Node& n) {
    return (n.type == Node::kObject || n.type == Node::kArray || n.type == Node::kRepeat) &&
           n.count > 0;
  }

  base::Error element(uint32_t root) {
    // An element of the outermost list, as the writer writes a list's items.
    out_ += "- ";
    return lines(root, 2, true);
  }

  // A value where the writer puts one: a block at indent (its first line after what the line
  // holds already when inlineFirst), else a scalar and its line break.
  base::Error lines(uint32_t index, std::size_t indent, bool inlineFirst) {
    const Node& n = nodes_[index];
    if (n.type == Node::kRepeat) return repeat(index, indent, inlineFirst);
    if (isBlock(n)) return block(index, indent, inlineFirst);
    return scalarLine(index, indent);
  }

  // A repeated value: what it was written as before in the same place, else read from its
  // text and written, and kept for the next time. Its lines depend on nothing but its text
  // and where it goes.
  base::Error repeat(uint32_t index, std::size_t indent, bool inlineFirst) {
    const uint32_t k = nodes_[index].len;
    Repeat& r = repeats_[k];
    const auto place = static_cast<uint32_t>(indent * 2 + (inlineFirst ? 1 : 0));
    for (uint32_t e = r.written; e != kNone; e = written_[e].next) {
      if (written_[e].place == place) {
        out_.append(writtenText_, written_[e].at, written_[e].len);
        return {};
      }
    }
    const std::string_view saved = in_;
    const std::size_t savedPos = pos_;
    in_ = r.text;
    pos_ = 0;
    whole_ = true;
    uint32_t read = 0;
    const Read got = value(read);
    const bool all = pos_ == in_.size();
    in_ = saved;
    pos_ = savedPos;
    whole_ = false;
    if (got != Read::kOK || !all) return bad();
    // The node becomes the value read, in its place among its siblings.
    Node& n = nodes_[index];
    const Node& v = nodes_[read];
    n.type = v.type;
    n.escaped = v.escaped;
    n.at = v.at;
    n.len = v.len;
    n.first = v.first;
    n.count = v.count;
    const std::size_t start = out_.size();
    if (base::Error err = lines(index, indent, inlineFirst)) return err;
    const std::size_t len = out_.size() - start;
    if (writtenText_.size() + len > kMostWritten || written_.size() >= kNone) return {};
    written_.push_back(Written{static_cast<uint32_t>(writtenText_.size()),
                               static_cast<uint32_t>(len), place, r.written});
    r.written = static_cast<uint32_t>(written_.size() - 1);
    writtenText_.append(out_, start, len);
    return {};
  }

  base::Error block(uint32_t index, std::size_t indent, bool inlineFirst) {
    if (nodes_[index].type == Node::kObject) return mapEntries(index, indent, inlineFirst);
    return listItems(index, indent, inlineFirst);
  }

  base::Error scalarLine(uint32_t index, std::size_t lineIndent) {
    const Node& n = nodes_[index];
    switch (n.type) {
      case Node::kString: {
        std::string_view s = text(n.at, n.len, n.escaped, scratch_);
        if (appendStyled(out_, s, styles_.style(s), lineIndent)) return {};
        break;
      }
      case Node::kNumber: {
        if (smallWhole(n.at, n.len)) {
          out_.append(n.at, n.len);
          break;
        }
        double d = 0;
        const char* b = n.at;
        auto [end, ec] = std::from_chars(b, b + n.len, d);
        if (end != b + n.len) return bad();
        if (ec == std::errc::result_out_of_range) {
          // Too large for a double is no number JSON has a form for; too small is zero.
          std::string_view t(b, n.len);
          std::size_t e = t.find_first_of("eE");
          bool tiny = e != std::string_view::npos && e + 1 < t.size() && t[e + 1] == '-';
          if (!tiny) {
            return UnsupportedJsonNumber(t.front() == '-'
                                             ? -std::numeric_limits<double>::infinity()
                                             : std::numeric_limits<double>::infinity());
          }
          d = t.front() == '-' ? -0.0 : 0.0;
        } else if (ec != std::errc()) {
          return bad();
        }
        appendNumber(out_, d);
        break;
      }
      case Node::kTrue:
        out_ += "true";
        break;
      case Node::kFalse:
        out_ += "false";
        break;
      case Node::kNull:
        out_ += "null";
        break;
      case Node::kObject:
        out_ += "{}";
        break;
      case Node::kArray:
        out_ += "[]";
        break;
      case Node::kRepeat:
        return bad();
    }
    out_ += '\n';
    return {};
  }

  // Whether a number's text is a whole number below a million in magnitude, without leading
  // zeros: the YAML writer writes such a number as these very digits.
  static bool smallWhole(const char* p, uint32_t len) {
    uint32_t i = len > 0 && p[0] == '-' ? 1 : 0;
    const uint32_t digits = len - i;
    if (digits == 0 || digits > 6 || (p[i] == '0' && digits > 1)) return false;
    for (; i < len; ++i) {
      if (p[i] < '0' || p[i] > '9') return false;
    }
    return true;
  }

  base::Error mapEntries(uint32_t index, std::size_t indent, bool inlineFirst) {
    // The members in the writer's key order, in the shared list past what the enclosing maps
    // hold; a key given twice holds its last value, as in the tree.
    const std::size_t from = members_.size();
    for (uint32_t c = nodes_[index].first; c != kNone; c = nodes_[c].next) {
      members_.push_back(Member{keyOf(nodes_[c]), c});
    }
    auto before = [&](const Member& a, const Member& b) {
      const uint16_t ca = nodes_[a.node].code, cb = nodes_[b.node].code;
      if (ca != 0 && cb != 0) return rank_[ca - 1u] < rank_[cb - 1u];
      return keyBefore(a.key, b.key);
    };
    auto first = members_.begin() + static_cast<std::ptrdiff_t>(from);
    if (members_.size() - from <= 16) {
      for (auto i = first + 1; i < members_.end(); ++i) {
        Member m = *i;
        auto j = i;
        for (; j > first && before(m, *(j - 1)); --j) *j = *(j - 1);
        *j = m;
      }
    } else {
      std::stable_sort(first, members_.end(), before);
    }
    bool firstLine = true;
    const std::size_t to = members_.size();
    for (std::size_t i = from; i < to; ++i) {
      const Member m = members_[i];
      if (i + 1 < to && members_[i + 1].key == m.key) continue;
      if (!(firstLine && inlineFirst)) out_.append(indent, ' ');
      firstLine = false;
      const uint16_t code = nodes_[m.node].code;
      if (code != 0 && !keyYaml_[code - 1u].empty()) {
        out_ += keyYaml_[code - 1u];
      } else if (complexKey(m.key)) {
        out_ += "? ";
        if (!appendText(out_, m.key, indent + 2)) out_ += '\n';
        out_.append(indent, ' ');
        out_ += ": ";
        if (base::Error err = lines(m.node, indent + 2, true)) return err;
        continue;
      } else {
        appendStyled(out_, m.key, styles_.style(m.key), indent + 2);
        out_ += ':';
      }
      out_ += isBlock(nodes_[m.node]) ? '\n' : ' ';
      if (base::Error err = lines(m.node, indent + 2, false)) return err;
    }
    members_.resize(from);
    return {};
  }

  base::Error listItems(uint32_t index, std::size_t indent, bool inlineFirst) {
    bool firstLine = true;
    for (uint32_t c = nodes_[index].first; c != kNone; c = nodes_[c].next) {
      if (!(firstLine && inlineFirst)) out_.append(indent, ' ');
      firstLine = false;
      out_ += "- ";
      if (base::Error err = lines(c, indent + 2, true)) return err;
    }
    return {};
  }

  static constexpr std::size_t kFlushAt = 64 * 1024;
  static constexpr std::size_t kFeedAt = 64 * 1024;
  // What a mark can name.
  static constexpr std::size_t kMostRepeats = std::size_t{1} << 24;
  // The bytes of repeated values' YAML kept: a list's items share a few records, and a list
  // whose repeats are many and seldom written again keeps no more than this.
  static constexpr std::size_t kMostWritten = 32 * 1024 * 1024;

  base::Writer* w_;
  std::vector<std::string_view> names_;  // per code, from code 1
  std::vector<uint32_t> rank_;           // per code: its place in the key order
  std::vector<std::string> keyYaml_;     // per code: "key:" as written; empty for a complex key
  std::string buf_;                      // the text not yet written
  std::string_view in_;                  // the text being read: buf_ or a repeated value's
  bool whole_ = false;                   // in_ is a repeated value's whole text
  std::size_t pos_ = 0;
  std::size_t need_ = kFeedAt;
  State state_ = State::kStart;
  std::vector<Node> nodes_;       // the element being written
  std::deque<std::string> keys_;  // its keys that hold escapes, read
  struct Member {
    std::string_view key;
    uint32_t node;
  };
  std::vector<Member> members_;
  std::string scratch_;
  StyleCache styles_;
  // Per repeated value: its text and the first of the places it was written in.
  struct Repeat {
    std::string_view text;
    uint32_t written = kNone;
  };
  std::vector<Repeat> repeats_;
  // A repeated value's YAML in one place (two per indent: first line inline or not), in
  // writtenText_; the next place of the same value.
  struct Written {
    uint32_t at, len, place, next;
  };
  std::vector<Written> written_;
  std::string writtenText_;
  std::string out_;
};

}  // namespace

namespace {

// Below this much held text (a list of some 2,500 servers) one thread writes its YAML in less
// time than a second one takes to start and to get the memory it writes into.
constexpr std::size_t kYamlInPartsFrom = 2 * 1024 * 1024;

}  // namespace

bool JsonEncoder::writeYamlInParts(base::Writer& w, base::Error& err) const {
  const std::vector<Settled> cuts = partCuts(kYamlInPartsFrom);
  if (cuts.empty()) return false;
  // Part i through yaml, which knows the repeated values and texts of the parts it wrote.
  auto write = [&](HeldYaml& yaml, std::size_t i, base::Writer& to) {
    yaml.BeginPart(i == 0, to);
    base::Error failed;
    eachPieceOfPart(cuts, i, [&](std::string_view piece, int64_t kept) {
      failed = yaml.Feed(piece, kept);
      return !failed;
    });
    if (failed) return failed;
    return yaml.EndPart(i == cuts.size());
  };
  HeldYaml theirs(w, held_.KeyTexts());
  detail::Parts parts(cuts.size() + 1,
                      [&](std::size_t i, base::Writer& to) { return write(theirs, i, to); });
  if (!parts.Start()) return false;
  HeldYaml mine(w, held_.KeyTexts());
  for (std::size_t i = 0; i < parts.Count(); ++i) {
    if (!parts.Theirs(i) || !parts.WritePart(i, w, err)) err = write(mine, i, w);
    if (err) break;
  }
  return true;
}

base::Error JsonEncoder::WriteYamlTo(base::Writer& w) const {
  if (base::Error err; writeYamlInParts(w, err)) return err;
  HeldYaml yaml(w, held_.KeyTexts());
  base::Error err;
  held_.EachPiece([&](std::string_view piece, int64_t kept) {
    err = yaml.Feed(piece, kept);
    return !err;
  });
  if (err) return err;
  return yaml.Finish();
}

}  // namespace vyr::output
