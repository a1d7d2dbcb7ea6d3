// Our JSON writer: the exact text forms of every JSON document the program prints or sends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "vyr/base/error.h"
#include "vyr/base/io.h"
#include "vyr/base/word.h"
#include "vyr/output/encode.h"
#include "vyr/output/encoder.h"
#include "vyr/output/json_text.h"
#include "vyr/output/text_store.h"

namespace vyr::output {

class HeldList;

namespace detail {

// The text of a JSON encoder's own: a string, or with a sink the piece not yet written to it.
class StringText final : public TextStore {
 public:
  // Room for n bytes before the text is Full (for a text written out in pieces).
  void SpillAt(std::size_t n);
  void Reset() override;
  const std::string& Str() override;
  std::string Take() override;
  base::Error WriteTo(base::Writer& w, std::string_view suffix) const override;

 private:
  void Grow(std::size_t n) override;
  std::string out_;
};

}  // namespace detail

// Writes JSON text into a string. Texts are UTF-8; a byte that is not part of a valid
// UTF-8 sequence is written as U+FFFD. A number that is not finite makes the encoding fail
// (Err), and the text is then not to be used.
class JsonEncoder : public Encoder, public FailingEncoder {
 public:
  explicit JsonEncoder(JsonOptions opts = {});
  // Streams the text to sink piece by piece as it grows, instead of keeping it: str, Take
  // and WriteTo then see only the text not yet written; Finish writes that. Only for values
  // known to encode without failure (see CanEncodeJSON), since written text stays written.
  JsonEncoder(JsonOptions opts, base::Writer* sink);
  // The text is written in place: an encoder stays where it was made.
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

  // A value given as the very text this encoder writes for it, written as it is.
  void Raw(std::string_view text) {
    beforeValue();
    put(text);
  }

  // The held list this encoder is (see held_list.h), if it is one: the text of a whole list,
  // compact, with the ways of holding it that a list's text allows.
  HeldList* Held() { return asHeld_; }

  // A point in the text of an encoder without a sink, to take back what was written after
  // it: Rewind(Here()) leaves the encoder as it was when Here was called.
  struct Mark {
    std::size_t size = 0;  // the length of the held text, repeats aside
    std::size_t repeats = 0;
    std::size_t found = 0;  // the repeats found so far (see HeldList::RepeatOf)
    std::size_t depth = 0;
    uint32_t count = 0;
    bool afterKey = false;
    bool failed = false;
  };
  Mark Here() const {
    Mark m;
    m.size = text_->Size();
    m.repeats = text_->Repeats();
    m.depth = counts_.size();
    m.count = counts_.empty() ? 0 : counts_.back();
    m.afterKey = afterKey_;
    m.failed = static_cast<bool>(err_);
    return m;
  }
  virtual void Rewind(const Mark& m);

  // The first failure, or none.
  const base::Error& Err() const { return err_; }
  // The whole text.
  virtual const std::string& str() { return text_->Str(); }
  virtual std::string Take() { return text_->Take(); }
  // Writes the whole text to w, piece by piece, then suffix.
  base::Error WriteTo(base::Writer& w, std::string_view suffix = {}) const {
    return text_->WriteTo(w, suffix);
  }
  // Empties the text and the failure for a new document.
  void Reset();
  // With a sink: writes the rest of the text, then suffix; the first write failure.
  base::Error Finish(std::string_view suffix);

 protected:
  // An encoder whose text goes into store, which is held, the held list it is.
  JsonEncoder(JsonOptions opts, detail::TextStore& store, HeldList* held);

  void beforeValue() {
    if (text_->Full()) spill();
    if (afterKey_) {
      afterKey_ = false;
      return;
    }
    separate();
  }
  char* room(std::size_t n) { return text_->Room(n); }
  void put(std::string_view s) { text_->Put(s); }
  detail::TextStore& text() const { return *text_; }
  // The text before a value goes out of the store's end: to the sink, or on in the store.
  void spill();

  JsonOptions opts_;
  // Per open container: the number of members or elements written so far.
  std::vector<uint32_t> counts_;
  bool afterKey_ = false;
  base::Error err_;

 private:
  // The comma and line break before an element or member that is not a member's value.
  void separate();
  void put(char c) { text_->Put(c); }
  void quoted(std::string_view s);
  void plainQuoted(std::string_view s) {
    char* p = room(s.size() + 2);
    p[0] = '"';
    base::CopyBytes(p + 1, s.data(), s.size());
    p[s.size() + 1] = '"';
  }
  void newline(std::size_t depth);
  void end(char close);

  base::Writer* sink_ = nullptr;
  base::Error writeErr_;  // the sink's first failure; nothing is written after it
  detail::StringText own_;
  // The text: without a sink, the whole of it; with one, the piece not yet written to it.
  detail::TextStore* text_;
  HeldList* asHeld_ = nullptr;
  std::string scratch_;  // a text being escaped or a number being formatted
};

// Appends s as a quoted JSON string.
void AppendJsonString(std::string& out, std::string_view s, bool escapeHTML);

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
