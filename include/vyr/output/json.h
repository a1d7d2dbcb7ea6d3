// Our JSON writer: the exact text forms of every JSON document the program prints or sends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vyr/base/error.h"
#include "vyr/base/io.h"
#include "vyr/base/word.h"
#include "vyr/output/encode.h"
#include "vyr/output/encoder.h"
#include "vyr/output/held_text.h"

namespace vyr::output {

struct JsonOptions {
  // Two blanks per nesting level, one member or element per line; else compact.
  bool indent = false;
  // "<", ">" and "&" as \u003c, \u003e and \u0026.
  bool escapeHTML = true;

  // What API request bodies use: compact, HTML characters escaped.
  static JsonOptions Compact() { return {}; }
  // What the program prints: indented, HTML characters as they are.
  static JsonOptions Indented() { return {true, false}; }
};

// Writes JSON text into a string. Texts are UTF-8; a byte that is not part of a valid
// UTF-8 sequence is written as U+FFFD. A number that is not finite makes the encoding fail
// (Err), and the text is then not to be used.
class JsonEncoder final : public Encoder, public FailingEncoder {
 public:
  explicit JsonEncoder(JsonOptions opts = {});
  // Streams the text to sink piece by piece as it grows, instead of keeping it: str, Take
  // and WriteTo then see only the text not yet written; Finish writes that. Only for values
  // known to encode without failure (see CanEncodeJSON), since written text stays written.
  JsonEncoder(JsonOptions opts, base::Writer* sink);
  // The text is written in place (see HeldText): an encoder stays where it was made.
  JsonEncoder(const JsonEncoder&) = delete;
  JsonEncoder& operator=(const JsonEncoder&) = delete;

  void BeginObject() override;
  void Key(std::string_view key) override;
  void EndObject() override;
  void BeginArray() override;
  void EndArray() override;
  void String(std::string_view s) override;
  void Int(int64_t v) override;
  void Uint(uint64_t v) override;
  void Double(double v) override;
  void Float(float v) override;
  void Bool(bool v) override;
  void Null() override;
  void Fail(base::Error err) override;

  // A text or a key known to hold only bytes that a JSON string holds as they are (no
  // control character, double quote, backslash or byte from 0x80 up): written as String and
  // Key write it, without looking at its bytes again.
  void PlainString(std::string_view s);
  void PlainKey(std::string_view key);

  // A point in the text of an encoder without a sink, to take back what was written after
  // it: Rewind(Here()) leaves the encoder as it was when Here was called.
  struct Mark {
    std::size_t size = 0;  // the length of the held text, repeats aside
    std::size_t repeats = 0;
    std::size_t found = 0;  // the repeats found so far (see RepeatOf)
    std::size_t depth = 0;
    uint32_t count = 0;
    bool afterKey = false;
    bool failed = false;
  };

  // Whether the text is compact with no HTML character escaped: the form in which a value
  // read from compact JSON text may be written as the very bytes it was read from.
  bool WritesTextAsRead() const { return !opts_.indent && !opts_.escapeHTML; }
  // A value given as the text this encoder writes for it (see WritesTextAsRead), written as
  // it is.
  void Raw(std::string_view text) {
    beforeValue();
    put(text);
  }
  // The same for count members of the object being written, given as their text with the
  // commas between them.
  void RawMembers(std::string_view text, uint32_t count) {
    beforeValue();
    put(text);
    counts_.back() += count - 1;
  }

  // Keys held as codes: an encoder that writes text as it was read, without a sink, can hold
  // a plain key (see PlainKey) as two bytes that no JSON text holds, and puts the key back in
  // their place wherever the text is read (str, WriteTo, WriteIndentedTo). A long list's keys
  // are half its held text.
  //
  // The codes of kind's n keys (any pointer that tells kinds apart), kNoCode where a key has
  // none yet: the caller fills them in with KeyCode. Null when this encoder holds no codes.
  static constexpr uint16_t kNoCode = 0xFFFF;
  uint16_t* KeyCodes(const void* kind, std::size_t n);
  // The code of a plain key; 0 when there are no more codes (the key is then written as text).
  uint16_t KeyCode(std::string_view key);
  // A key by its code, as PlainKey writes the key.
  void CodedKey(uint16_t code) {
    member(code, 0);
    afterKey_ = true;
  }
  // A member of the object being written, its key by its code, its value given as Raw takes it.
  void CodedMember(uint16_t code, std::string_view value) {
    base::CopyBytes(member(code, value.size()), value.data(), value.size());
  }

  // Values that repeat (a record that many items of a list share): an encoder that writes text
  // as it was read, without a sink, can hold the text of such a value once. The text written
  // for a value read from a source text is kept under that source text and the value's kind
  // (any pointer that tells kinds apart); a later value of the same kind whose source text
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

  // Values written as the very text they were read from, whole: for a kind that is no longer
  // kept and none of whose values written so far held a repeat, the caller may test whether a
  // value's source text is what this encoder would write for it (see WritesTextAsRead) and
  // then give it as Raw, in one piece, instead of writing it part by part. Whether to test the
  // next value of kind that way; a kind whose values mostly fail the test is soon no longer
  // tested.
  bool TriesWhole(const void* kind);
  // The outcome of that test for a value of kind: whether it was written whole.
  void TriedWhole(const void* kind, bool whole);

  // The first failure, or none.
  const base::Error& Err() const { return err_; }
  // The whole text.
  const std::string& str();
  std::string Take();
  // Writes the whole text to w, piece by piece, then suffix.
  base::Error WriteTo(base::Writer& w, std::string_view suffix = {}) const;
  // The same for a compact text, written as an indented encoder (with the same escapes)
  // would have written it, through a small buffer: a long document is held compact, a
  // third smaller, and is indented only on its way out.
  base::Error WriteIndentedTo(base::Writer& w, std::string_view suffix = {}) const;

  // The whole text of an encoder that writes text as it was read, written as the one YAML
  // document that YAML (yaml.h) writes for the value the text holds, when that value is an
  // array: an element at a time, through a small buffer.
  base::Error WriteYamlTo(base::Writer& w) const;

  // Empties the text and the failure for a new document.
  void Reset();
  // With a sink: writes the rest of the text, then suffix; the first write failure.
  base::Error Finish(std::string_view suffix);

  // See Mark.
  Mark Here() const {
    Mark m;
    m.size = held_.Size();
    m.repeats = held_.Repeats();
    m.found = found_;
    m.depth = counts_.size();
    m.count = counts_.empty() ? 0 : counts_.back();
    m.afterKey = afterKey_;
    m.failed = static_cast<bool>(err_);
    return m;
  }
  void Rewind(const Mark& m);

 private:
  void beforeValue() {
    if (held_.Full()) spill();
    if (afterKey_) {
      afterKey_ = false;
      return;
    }
    separate();
  }
  // The comma and line break before an element or member that is not a member's value.
  void separate();
  char* room(std::size_t n) { return held_.Room(n); }
  void put(char c) { held_.Put(c); }
  void put(std::string_view s) { held_.Put(s); }
  void quoted(std::string_view s);
  void plainQuoted(std::string_view s) {
    char* p = room(s.size() + 2);
    p[0] = '"';
    base::CopyBytes(p + 1, s.data(), s.size());
    p[s.size() + 1] = '"';
  }
  // The text before a value goes out of the string: to the sink, or into the held blocks.
  void spill();
  // Writes the separator and the code of a member's key, and gives room for n bytes after it.
  char* member(uint16_t code, std::size_t n) {
    if (held_.Full()) spill();
    const std::size_t comma = counts_.back()++ > 0 ? 1 : 0;
    char* p = room(comma + 2 + n);
    *p = ',';  // taken back by the code when there is no comma
    p += comma;
    HeldText::PutCode(p, code);
    return p + 2;
  }
  void newline(std::size_t depth);
  void end(char close);

  JsonOptions opts_;
  base::Writer* sink_ = nullptr;
  base::Error writeErr_;  // the sink's first failure; nothing is written after it
  // The text: without a sink, the whole of it; with one, the piece not yet written to it.
  HeldText held_;
  std::string scratch_;    // a text being escaped or a number being formatted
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
  // Per open container: the number of members or elements written so far.
  std::vector<uint32_t> counts_;
  bool afterKey_ = false;
  base::Error err_;
};

// Writes compact JSON text (as a compact JsonEncoder writes it, given in pieces that may end
// anywhere) in the indented form: a line per member or element, two blanks per level, ": "
// after a key, an empty object or array as it is.
class JsonIndenter {
 public:
  explicit JsonIndenter(base::Writer& w) : w_(w) { buf_.resize(kBuffer); }
  // The same for the held text of an encoder that holds keys as codes: keys are its key texts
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
  // Feeds a piece of an encoder's held text as HeldText::EachPiece gives it: a repeated value
  // (kept its index in indented) through FeedValue, other text through Feed.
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

// Appends s as a quoted JSON string.
void AppendJsonString(std::string& out, std::string_view s, bool escapeHTML);

// The compact JSON text of v (request bodies), or the encoding failure.
template <class T>
base::Result<std::string> EncodeJSON(const T& v, JsonOptions opts = JsonOptions::Compact()) {
  JsonEncoder enc(opts);
  EncodeValue(enc, v);
  if (enc.Err()) return enc.Err();
  return enc.Take();
}

// An encoder that writes nothing and only records the failures a JsonEncoder would record.
class JsonCheckEncoder final : public Encoder, public FailingEncoder {
 public:
  void BeginObject() override {}
  void Key(std::string_view) override {}
  void EndObject() override {}
  void BeginArray() override {}
  void EndArray() override {}
  void String(std::string_view) override {}
  void Int(int64_t) override {}
  void Uint(uint64_t) override {}
  void Double(double v) override;
  void Float(float v) override;
  void Bool(bool) override {}
  void Null() override {}
  void Fail(base::Error err) override;

  const base::Error& Err() const { return err_; }

 private:
  base::Error err_;
};

// The failure that encoding v as JSON would meet, or none.
template <class T>
base::Error CanEncodeJSON(const T& v) {
  JsonCheckEncoder check;
  EncodeValue(check, v);
  return check.Err();
}

// Writes v as one indented JSON document followed by a line break. When the value cannot
// be encoded nothing is written. The text goes out as it is made: a long list is never
// held whole.
template <class T>
base::Error JSON(base::Writer& w, const T& v) {
  if (base::Error err = CanEncodeJSON(v)) return err;
  JsonEncoder enc(JsonOptions::Indented(), &w);
  EncodeValue(enc, v);
  return enc.Finish("\n");
}

}  // namespace vyr::output
