// Our JSON writer: the exact text forms of every JSON document the program prints or sends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vyr/base/error.h"
#include "vyr/base/io.h"
#include "vyr/output/encode.h"
#include "vyr/output/encoder.h"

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

  void BeginObject() override;
  void Key(std::string_view key) override;
  void EndObject() override;
  void BeginArray() override;
  void EndArray() override;
  void String(std::string_view s) override;
  void Int(int64_t v) override;
  void Double(double v) override;
  void Float(float v) override;
  void Bool(bool v) override;
  void Null() override;
  void Value(const nlohmann::json& v) override;
  void Fail(base::Error err) override;

  // The first failure, or none.
  const base::Error& Err() const { return err_; }
  // The whole text.
  const std::string& str();
  std::string Take();
  // Writes the whole text to w, piece by piece, then suffix.
  base::Error WriteTo(base::Writer& w, std::string_view suffix = {}) const;
  // Empties the text and the failure for a new document.
  void Reset();

 private:
  void beforeValue() {
    if (out_.size() >= kChunk) spill();
    if (afterKey_) {
      afterKey_ = false;
      return;
    }
    if (counts_.empty()) return;
    if (counts_.back()++ > 0) out_ += ',';
    if (opts_.indent) newline(counts_.size());
  }
  void spill();
  void value(const nlohmann::json& v);
  void newline(std::size_t depth);
  void end(char close);

  // A long document is kept in pieces of about this size, so that it never needs one large
  // buffer that grows by copying.
  static constexpr std::size_t kChunk = 64 * 1024;

  JsonOptions opts_;
  std::string out_;
  std::vector<std::string> chunks_;  // the text before out_
  // Per open container: the number of members or elements written so far.
  std::vector<uint32_t> counts_;
  bool afterKey_ = false;
  base::Error err_;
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

// Writes v as one indented JSON document followed by a line break. When the value cannot
// be encoded nothing is written.
template <class T>
base::Error JSON(base::Writer& w, const T& v) {
  JsonEncoder enc(JsonOptions::Indented());
  EncodeValue(enc, v);
  if (enc.Err()) return enc.Err();
  return enc.WriteTo(w, "\n");
}

}  // namespace vyr::output
