// A reader of JSON text that decodes a reply straight into its record, without building a
// tree first. It takes only text that it decodes exactly as the tree path does (ParseJSON,
// then DecodeRecord): well-formed JSON, valid UTF-8, every member key matched exactly and
// given once, every value of its member's kind, no free-form members. On anything else it
// gives up and the caller decodes the same text through the tree, which also gives the
// failure its message.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "vyr/base/plain.h"
#include "vyr/base/word.h"

namespace vyr::api {

class JsonScanner {
 public:
  explicit JsonScanner(std::string_view text)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

  // Every reading step returns false when the text is not what it expects or is beyond
  // this reader; the scanner has then failed and stays failed.
  bool Failed() const { return failed_; }

  // True, consuming it, when the next value is null; false (without failing) otherwise.
  bool Null() {
    space();
    return p_ < end_ && *p_ == 'n' && nullWord();
  }
  bool Bool(bool& out);
  bool Int(int64_t& out);
  bool Float(float& out);
  bool Text(std::string& out);
  // The same text as Text gives, as a view that stays valid until the next string is read.
  bool TextView(std::string_view& out) {
    space();
    if (p_ >= end_ || *p_ != '"') return Fail();
    ++p_;
    return string(out, text_);
  }
  // Quick tests of the usual values of a compact reply, made where the value starts (no white
  // space before it): where the value ends when it is of the form named, else null. Nothing
  // is read, and a null says nothing about the text: reading it the long way decides.
  //
  // A string without escapes, control characters or bytes from 0x80 up, shorter than 32
  // bytes: what TextView reads, with LastTextPlain true.
  const char* PlainTextEnd() const {
    if (end_ - p_ < 17 || *p_ != '"') return nullptr;
    const int at = plainRun(p_ + 1);
    return at < 32 && p_[1 + at] == '"' ? p_ + at + 2 : nullptr;
  }
  // An integer that Int reads, in its shortest form with at most fifteen digits, which every
  // 64-bit integer holds: no sign, no leading zero (0 alone aside), neither a fraction nor an
  // exponent after it. Sixteen readable bytes are tested at once; fewer go the long way.
  const char* ShortIntEnd() const {
    if (end_ - p_ < 16) return nullptr;
    const int n = base::LeadingDigits16(p_);
    if (n == 0 || n == 16 || (n > 1 && *p_ == '0')) return nullptr;
    const char after = p_[n];
    return after == '.' || after == 'e' || after == 'E' ? nullptr : p_ + n;
  }
  // true or false, as Bool reads them.
  const char* BoolEnd() const {
    if (end_ - p_ >= 4 && std::memcmp(p_, "true", 4) == 0) return p_ + 4;
    if (end_ - p_ >= 5 && std::memcmp(p_, "false", 5) == 0) return p_ + 5;
    return nullptr;
  }

  // Whether the last text or key read holds only bytes that a JSON string holds as they are:
  // none written as an escape, no control character and no byte from 0x80 up.
  bool LastTextPlain() const { return plain_; }

  // An object: BeginObject, then NextMember until it returns false, which it does at the
  // closing brace (consumed) or on failure. key stays valid until the next key is read.
  bool BeginObject();
  bool NextMember(std::string_view& key, bool& first) {
    // The usual member of a compact reply, `,"key":` (or `"key":` first) with a short plain
    // key, is read here in one test of sixteen bytes; everything else goes the long way,
    // which reads the same text to the same result.
    const int comma = first ? 0 : 1;
    if (end_ - p_ >= 17 + comma && !failed_ && (first || *p_ == ',') && p_[comma] == '"') {
      const char* q = p_ + comma;
      int at = base::FirstSpecialOrHigh16(q + 1);
      const char* close = q + 1 + at;
      if (at < 16 && *close == '"' && close + 1 < end_ && close[1] == ':') {
        key = std::string_view(q + 1, static_cast<std::size_t>(at));
        plain_ = true;
        first = false;
        p_ = close + 2;
        return true;
      }
    }
    return nextMember(key, first);
  }
  // The member a record expects next, tested first: true, reading over it as NextMember would
  // (key then a view of its text), when the next member's key is want written as it is, with
  // nothing between it and the comma (or the brace) before and the colon after; else false,
  // with nothing read. want must be plain (see LastTextPlain): then its bytes between two quotes
  // are the whole key, whatever follows them.
  bool NextMemberIs(std::string_view want, std::string_view& key, bool& first) {
    if constexpr (base::kPlain) return false;
    const std::size_t comma = first ? 0 : 1;
    const std::size_t n = want.size();
    if (static_cast<std::size_t>(end_ - p_) < comma + n + 3 || failed_) return false;
    const char* q = p_ + comma;
    if ((!first && *p_ != ',') || q[0] != '"' || q[n + 1] != '"' || q[n + 2] != ':' ||
        !base::SameBytes(q + 1, want.data(), n)) {
      return false;
    }
    key = std::string_view(q + 1, n);
    plain_ = true;
    first = false;
    p_ = q + n + 3;
    return true;
  }
  // True, reading over it, when the object ends right here (its closing brace, no white space
  // before it), where NextMember would read the brace and return false; else nothing is read.
  bool EndsObject() {
    if (base::kPlain || failed_ || p_ >= end_ || *p_ != '}') return false;
    ++p_;
    return true;
  }
  // An array: BeginArray, then NextElement before each element until it returns false.
  bool BeginArray();
  bool NextElement(bool& first);

  // Reads over one value of any kind, checking its form.
  bool Skip();
  // True when only white space is left.
  bool End();

  bool Fail() {
    failed_ = true;
    return false;
  }

  // Where the next reading step starts, and a return there (to read a part of the text
  // again, such as the members of an object in another order than they came).
  const char* Position() const { return p_; }
  void Seek(const char* p) { p_ = p; }
  // The same place counted in bytes from the start of the text.
  std::size_t Offset() const { return static_cast<std::size_t>(p_ - begin_); }
  // The text from the scanner's place to the end.
  std::string_view Rest() const {
    return std::string_view(p_, static_cast<std::size_t>(end_ - p_));
  }
  // Reads with read(*this) from the scanner's place, then comes back to it as it was: where
  // the reading ended when read was true and no white space was read over, else null. A key
  // or text read before that needed unescaping is no longer valid after it.
  template <class Read>
  const char* Probe(Read&& read) {
    const char* from = p_;
    const bool failed = failed_;
    const bool plain = plain_;
    const bool spaced = spaced_;
    spaced_ = false;
    const char* end = read(*this) && !spaced_ ? p_ : nullptr;
    p_ = from;
    failed_ = failed;
    plain_ = plain;
    spaced_ = spaced;
    return end;
  }

 private:
  void space() {
    if (p_<end_&& static_cast<unsigned char>(*p_)> ' ') return;  // the usual case
    const char* from = p_;
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    spaced_ = spaced_ || p_ != from;
  }
  // The text of a string at p_ (after its opening quote): a view into the input when it has
  // no escapes, else decoded into buf. A plain string shorter than 32 bytes, the usual case,
  // is found here in one or two tests of sixteen bytes; everything else goes the long way.
  bool string(std::string_view& out, std::string& buf) {
    if (end_ - p_ >= 16) {
      int at = plainRun(p_);
      if (at < 32 && p_[at] == '"') {
        out = std::string_view(p_, static_cast<std::size_t>(at));
        p_ += at + 1;
        plain_ = true;
        return true;
      }
    }
    return longString(out, buf);
  }
  // The length of the run of plain bytes at p (which must have sixteen readable bytes) when
  // a special or high byte ends it within the first sixteen, or within thirty-two when as
  // many are readable; else 32 or more. The byte that ends a run found is readable.
  int plainRun(const char* p) const {
    int at = base::FirstSpecialOrHigh16(p);
    if (at < 16) return at;
    if (end_ - p < 32) return 32;
    return 16 + base::FirstSpecialOrHigh16(p + 16);
  }
  bool nullWord();
  bool nextMember(std::string_view& key, bool& first);
  bool longString(std::string_view& out, std::string& buf);
  bool escaped(const char* start, std::string_view& out, std::string& buf);
  // The text of a number at p_; integer when it has neither fraction nor exponent.
  bool number(std::string_view& out, bool& integer);
  bool skip(int depth);

  const char* begin_;
  const char* p_;
  const char* end_;
  bool failed_ = false;
  bool plain_ = false;
  bool spaced_ = false;
  std::string key_;  // a key that needed unescaping
  std::string text_;
};

}  // namespace vyr::api
