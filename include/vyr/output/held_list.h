// The held list: the compact JSON text of a whole list, held until its last page has come and
// then written out indented or as YAML. It holds the text as it was read where it can, values
// that many items share once, keys as codes, and records whole; it is the encoder the list's
// pages are read into, the record way or straight from their text (api/record_transcode.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vyr/base/error.h"
#include "vyr/base/io.h"
#include "vyr/base/word.h"
#include "vyr/output/json.h"

namespace vyr::output {

class HeldText;

namespace detail {

// The held list's text, made before the encoder that writes into it.
class HeldStore {
 protected:
  HeldStore();
  ~HeldStore();
  TextStore& store();
  std::unique_ptr<HeldText> held_;
};

}  // namespace detail

// Compact, with HTML characters as they are: the form in which a value read from compact JSON
// text may be written as the very bytes it was read from.
class HeldList final : private detail::HeldStore, public JsonEncoder {
 public:
  HeldList();
  ~HeldList() override;

  // Count members of the object being written, given as the text this list writes for them
  // with the commas between them (see Raw).
  void RawMembers(std::string_view text, uint32_t count) {
    beforeValue();
    put(text);
    counts_.back() += count - 1;
  }

  // Keys held as codes: a plain key (see PlainKey) is held as two bytes that no JSON text holds,
  // and the key is put back in their place wherever the text is read (str, WriteTo,
  // WriteIndentedTo, WriteYamlTo). A long list's keys are half its text.
  //
  // The codes of kind's n keys (any pointer that tells kinds apart), kNoCode where a key has
  // none yet: the caller fills them in with KeyCode. Null when the list holds no codes.
  static constexpr uint16_t kNoCode = 0xFFFF;
  uint16_t* KeyCodes(const void* kind, std::size_t n);
  // The code of a plain key; 0 when there are no more codes (the key is then written as text).
  uint16_t KeyCode(std::string_view key);
  // A key's code stands in the text as two bytes that no JSON text holds: a first from 0x01 to
  // 0x1F (a control character, which JSON text holds only escaped) and a second from 0x80 up
  // (which the indenter copies and looks at no further). Every writer and reader of the text
  // writes and reads them through these.
  static constexpr std::size_t kMostCodes = 31 * 128;
  // Writes the two bytes of code (from 1 to kMostCodes) at p.
  static void PutCode(char* p, uint16_t code) {
    // Unsigned, so that the division and the rest are a shift and a mask: the encoder writes
    // a code for every member of every record.
    const unsigned at = code - 1u;
    p[0] = static_cast<char>(1 + at / 128);
    p[1] = static_cast<char>(0x80 | (at % 128));
  }
  // Whether c, a byte of the text outside its strings, is the first byte of a code: the text
  // holds no other byte below 0x20 there.
  static bool StartsCode(char c) { return static_cast<unsigned char>(c) < 0x20; }
  // The place among the key texts of the code of bytes first and second.
  static std::size_t CodeIndex(char first, char second) {
    return static_cast<std::size_t>(static_cast<unsigned char>(first) - 1) * 128 +
           (static_cast<unsigned char>(second) & 0x7F);
  }
  // A key by its code, as PlainKey writes the key.
  void CodedKey(uint16_t code) {
    member(code, 0);
    afterKey_ = true;
  }
  // A member of the object being written, its key by its code, its value given as Raw takes it.
  void CodedMember(uint16_t code, std::string_view value) {
    base::CopyBytes(member(code, value.size()), value.data(), value.size());
  }

  // Values that repeat (a record that many items of a list share) are held once. The text
  // written for a value read from a source text is kept under that source text and the value's
  // kind (any pointer that tells kinds apart); a later value of the same kind whose source text
  // is the same is written as the text kept. The caller vouches that a value of one kind read
  // from one source text is always written as one text. A kind whose values seldom repeat is
  // soon no longer kept.
  //
  // The length of a kept source text of kind that rest starts with, its text then written as
  // the next value; 0 when there is none (nothing written).
  std::size_t RepeatOf(const void* kind, std::string_view rest);
  // Keeps the text written since mark (taken just before one value of kind, which was read
  // from source and is written whole) for RepeatOf.
  void KeepRepeat(const void* kind, std::string_view source, const Mark& mark);

  // Records written as the very text they were read from, whole: for a kind that is no longer
  // kept and none of whose values written so far held a repeat, the caller may test whether a
  // value's source text is what this list would write for it and then give it as Raw, in one
  // piece, instead of writing it part by part. Whether to test the next value of kind that
  // way; a kind whose values mostly fail the test is soon no longer tested.
  bool TriesWhole(const void* kind);
  // The outcome of that test for a value of kind: whether it was written whole.
  void TriedWhole(const void* kind, bool whole);

  // A point to take back to (see JsonEncoder::Mark), with the repeats found so far.
  Mark Here() const {
    Mark m = JsonEncoder::Here();
    m.found = found_;
    return m;
  }

  // Writes the whole text to w as an indented encoder (without HTML escapes) would have
  // written it, through a small buffer, then suffix: a long list is held compact, a third
  // smaller, and is indented only on its way out.
  base::Error WriteIndentedTo(base::Writer& w, std::string_view suffix = {}) const;
  // Writes the whole text, an array, as the one YAML document that YAML (yaml.h) writes for
  // the value it holds: an element at a time, through a small buffer.
  base::Error WriteYamlTo(base::Writer& w) const;

 private:
  // Writes the separator and the code of a member's key, and gives room for n bytes after it.
  char* member(uint16_t code, std::size_t n) {
    if (text().Full()) spill();
    const std::size_t comma = counts_.back()++ > 0 ? 1 : 0;
    char* p = room(comma + 2 + n);
    *p = ',';  // taken back by the code when there is no comma
    p += comma;
    PutCode(p, code);
    return p + 2;
  }

  std::size_t found_ = 0;  // the repeats RepeatOf found
  struct RepeatKind {
    const void* kind = nullptr;
    uint32_t tries = 0;
    uint32_t hits = 0;
    uint32_t slot = 0;   // the next source to give up for a new one
    bool inner = false;  // a value of the kind held a repeat
    uint32_t wholeTries = 0;
    uint32_t wholeHits = 0;
    std::vector<std::pair<std::string, uint32_t>> sources;  // and the index of its held text
  };
  std::vector<RepeatKind> kinds_;
  struct CodedKind {
    const void* kind = nullptr;
    std::vector<uint16_t> codes;
  };
  std::vector<CodedKind> codedKinds_;
  // Per hash of a kind's pointer, the index of the kind last found there (see kindIndex).
  using KindSlots = uint32_t[16];
  KindSlots codedSlots_ = {};
  KindSlots kindSlots_ = {};
  // The index of kind in kinds (of RepeatKind or CodedKind), or kinds.size() when it is not
  // there.
  template <class Kind>
  static std::size_t kindIndex(const std::vector<Kind>& kinds, KindSlots& slots, const void* kind);
  RepeatKind* keeping(const void* kind);
  // The kind, unless it is no longer kept.
  static RepeatKind* admitted(RepeatKind& k);
};

// Writes compact JSON text (as a compact JsonEncoder writes it, given in pieces that may end
// anywhere) in the indented form: a line per member or element, two blanks per level, ": "
// after a key, an empty object or array as it is.
class JsonIndenter {
 public:
  explicit JsonIndenter(base::Writer& w) : w_(w) { buf_.resize(kBuffer); }
  // The same for the text of a held list that holds keys as codes: keys are its key texts
  // (code 1 first), none when it holds none. The text may start depth levels deep, where a
  // value is followed by a comma or by the closing bracket.
  JsonIndenter(base::Writer& w, const std::vector<std::string>& keys, std::size_t depth = 0);
  void Feed(std::string_view text);
  // The indented form of a whole value at the depth it was last written at.
  struct Indented {
    std::size_t depth = static_cast<std::size_t>(-1);
    std::string text;
  };
  // Feeds the text of one whole value, which comes where a value may: its indented form is
  // kept in kept, and copied from there when the value comes again at the same depth.
  void FeedValue(std::string_view text, Indented& kept);
  // Feeds a piece of a held list's text as its store gives it: a repeated value (kept its index
  // in indented) through FeedValue, other text through Feed.
  void FeedPiece(std::string_view text, int64_t kept, std::vector<Indented>& indented) {
    if (kept < 0) return Feed(text);
    FeedValue(text, indented[static_cast<std::size_t>(kept)]);
  }
  // Writes what is left, then suffix; the first write failure.
  base::Error Finish(std::string_view suffix);

 private:
  static constexpr std::size_t kBuffer = 64 * 1024;
  char* room(std::size_t n) {
    if (buf_.size() - len_ < n) flush(n);
    char* p = buf_.data() + len_;
    len_ += n;
    return p;
  }
  void flush(std::size_t need);
  // Feed over the text from begin to end, of which the bytes up to kOver past any byte before
  // end are readable (Feed gives the last bytes of a text from a padded copy).
  void feed(const char* begin, const char* end);
  template <bool kCodes>
  void feedWith(const char* begin, const char* end);
  static constexpr std::size_t kOver = 96;

  base::Writer& w_;
  base::Error err_;
  std::string buf_;
  std::size_t len_ = 0;
  std::size_t depth_ = 0;
  bool inString_ = false;
  bool escaped_ = false;  // the piece ended in a string's backslash
  bool opened_ = false;   // the last byte opened an object or array
  // The texts of the key codes (code 1 first), each with the blank after it, one after the
  // other and 32 blanks after the last, and where each is in it: a key is copied 32 bytes at
  // a time. None when the text holds no codes.
  struct KeyAt {
    uint32_t at;
    uint32_t size;
  };
  std::string keyText_;
  std::vector<KeyAt> keyAt_;
  char code_ = 0;  // the piece ended in the first byte of a key's code
  std::size_t flushes_ = 0;
};

}  // namespace vyr::output
