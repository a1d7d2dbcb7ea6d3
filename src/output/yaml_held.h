// The YAML writer of an encoder's held compact text: the document that the YAML writer writes
// for the value the text is the JSON form of, read one element of the outermost array at a
// time into a small tree of spans over the text instead of into a generic value tree. Its
// walk over the text is in yaml_held.cc, the reading of an element into spans in
// yaml_held_read.cc, the writing of the spans as YAML in yaml_held_write.cc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "output/yaml_repeats.h"
#include "output/yaml_style_cache.h"
#include "output/yaml_text.h"
#include "vyr/base/error.h"
#include "vyr/base/io.h"
#include "vyr/output/yaml.h"

namespace vyr::output::detail {

// Map keys in the order of the YAML writer: the natural order, keys it finds equal in byte
// order (the order of the tree's maps, which the writer's stable sort keeps).
inline bool heldKeyBefore(std::string_view a, std::string_view b) {
  if (YamlKeyLess(a, b)) return true;
  if (YamlKeyLess(b, a)) return false;
  return a < b;
}

class HeldYaml {
 public:
  HeldYaml(base::Writer& w, const std::vector<std::string>& keyTexts);

  // Takes the next piece of the held text; kept is the index of a repeated value's text
  // (which stays where it is until the end), else -1.
  inline base::Error Feed(std::string_view piece, int64_t kept);

  // After the last piece.
  base::Error Finish() { return EndPart(true); }

  // Begins a part of the text that starts at its start (first) or right after an element of
  // the outermost array, written to w. What was written before is known from then on.
  void BeginPart(bool first, base::Writer& w);
  // After the last piece of a part that ends at the end of the text (last) or right after an
  // element of the outermost array.
  base::Error EndPart(bool last);

 private:
  static constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

  // One value of the element being written. Texts and numbers are spans of the text or of a
  // repeated value's text; a key is a code of the encoder's or a span.
  struct Node {
    // kRepeat: a repeated value not read yet, its index in len (see repeat); its count is 1
    // when it is an object or array with something in it.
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
  static constexpr char kRepeatMark = '\0';
  static constexpr std::size_t kRepeatMarkSize = 4;

  // Why a value could not be read: its text ends before it does, or it is no JSON.
  enum class Read { kOK, kShort, kBad };

  enum class State { kStart, kFirst, kElement, kAfter, kDone };

  static bool complexKey(std::string_view key) { return key.size() > 128 || hasLineBreak(key); }
  static bool isBlock(const Node& n) {
    return (n.type == Node::kObject || n.type == Node::kArray || n.type == Node::kRepeat) &&
           n.count > 0;
  }

  base::Error bad() const;

  // ---- the walk over the text (yaml_held.cc) ----

  // Writes every whole element in the text taken so far.
  base::Error drain(bool last);

  // The index in the mark at byte at of in_.
  uint32_t markIndex(std::size_t at) const {
    const auto* b = reinterpret_cast<const unsigned char*>(in_.data() + at + 1);
    return b[0] | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16);
  }

  // ---- reading into spans (yaml_held_read.cc) ----

  // Skips the blanks at pos_. A tab, line feed or carriage return that a byte from 0x80 up
  // follows is no blank but the first byte of a key's code: no JSON text holds such a byte
  // outside its texts.
  void skipBlanks() {
    while (pos_ < in_.size() &&
           (in_[pos_] == ' ' || in_[pos_] == '\n' || in_[pos_] == '\t' || in_[pos_] == '\r')) {
      if (in_[pos_] != ' ' && pos_ + 1 < in_.size() &&
          static_cast<unsigned char>(in_[pos_ + 1]) >= 0x80) {
        return;
      }
      ++pos_;
    }
  }
  // Reads the value at pos_ into a new node.
  Read value(uint32_t& index);
  // The members declared inline here are called from one place each, in the file that defines
  // them, and are always inlined there, as they were while the class was local to one file:
  // each is a step of the walk over every byte or every value.
  inline Read word(std::string_view w, Node::Type type, uint32_t index);
  inline Read number(uint32_t index);
  // A quoted text at pos_: the span inside the quotes.
  inline Read string(const char*& at, uint32_t& len, bool& escaped);
  inline Read container(uint32_t index, bool object);
  // A member's key and its colon: a code (see HeldList::PutCode) or a text.
  inline Read key(uint16_t& code, const char*& at, uint32_t& len, bool& escaped);
  // The text of a span with its escapes read; into store when it has any.
  static std::string_view text(const char* at, uint32_t len, bool escaped, std::string& store);

  // ---- writing the spans (yaml_held_write.cc) ----

  inline std::string_view keyOf(const Node& n);
  base::Error element(uint32_t root);
  // A value where the writer puts one: a block at indent (its first line after what the line
  // holds already when inlineFirst), else a scalar and its line break.
  inline base::Error lines(uint32_t index, std::size_t indent, bool inlineFirst);
  base::Error repeat(uint32_t index, std::size_t indent, bool inlineFirst);
  inline base::Error block(uint32_t index, std::size_t indent, bool inlineFirst);
  base::Error scalarLine(uint32_t index, std::size_t lineIndent);
  base::Error mapEntries(uint32_t index, std::size_t indent, bool inlineFirst);
  base::Error listItems(uint32_t index, std::size_t indent, bool inlineFirst);

  static constexpr std::size_t kFlushAt = 64 * 1024;
  static constexpr std::size_t kFeedAt = 64 * 1024;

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
  YamlStyleCache styles_;
  YamlRepeats repeats_;
  std::string out_;
};

}  // namespace vyr::output::detail
