#include "vyr/output/json.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "vyr/base/strings.h"
#include "vyr/base/word.h"
#include "vyr/output/numbers.h"

namespace vyr::output {

namespace {

// What a byte needs inside a JSON string: 0 copy, 1 short escape, 2 \u00XX escape,
// 3 start of a multi-byte sequence, 4 an HTML character.
constexpr auto kClass = [] {
  struct Table {
    unsigned char v[256];
  } t{};
  for (int c = 0; c < 0x20; ++c) t.v[c] = 2;
  for (char c : {'"', '\\', '\b', '\f', '\n', '\r', '\t'}) t.v[static_cast<unsigned char>(c)] = 1;
  for (int c = 0x80; c < 0x100; ++c) t.v[c] = 3;
  for (char c : {'<', '>', '&'}) t.v[static_cast<unsigned char>(c)] = 4;
  return t;
}();

constexpr char kHex[] = "0123456789abcdef";

void appendU(std::string& out, unsigned c) {
  char buf[6] = {
      '\\', 'u', kHex[(c >> 12) & 0xF], kHex[(c >> 8) & 0xF], kHex[(c >> 4) & 0xF], kHex[c & 0xF]};
  out.append(buf, 6);
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view s, bool escapeHTML) {
  out += '"';
  const char* p = s.data();
  const std::size_t n = s.size();
  std::size_t run = 0;  // start of the bytes not yet copied
  std::size_t i = 0;
  while (i < n) {
    if (i + 8 <= n) {
      uint64_t w = base::LoadWord(p + i);
      uint64_t special = base::AnyJSONSpecial(w) | base::AnyHighByte(w);
      if (escapeHTML) {
        special |= base::AnyByteIs(w, '<') | base::AnyByteIs(w, '>') | base::AnyByteIs(w, '&');
      }
      if (special == 0) {
        i += 8;
        continue;
      }
      i += static_cast<std::size_t>(base::FirstFlagged(special));
    }
    unsigned char c = static_cast<unsigned char>(p[i]);
    unsigned char k = kClass.v[c];
    if (k == 0 || (k == 4 && !escapeHTML)) {
      ++i;
      continue;
    }
    if (k == 3) {
      std::size_t len;
      char32_t r = base::DecodeRune(s, i, &len);
      if (r == 0xFFFD && len == 1) {
        out.append(p + run, i - run);
        out += "\xEF\xBF\xBD";
        run = ++i;
      } else if (r == 0x2028 || r == 0x2029) {
        out.append(p + run, i - run);
        appendU(out, static_cast<unsigned>(r));
        run = i += len;
      } else {
        i += len;
      }
      continue;
    }
    out.append(p + run, i - run);
    if (std::string_view e = base::ShortEscape(c); !e.empty()) {
      out += e;
    } else {
      appendU(out, c);
    }
    run = ++i;
  }
  out.append(p + run, n - run);
  out += '"';
}

JsonEncoder::JsonEncoder(JsonOptions opts) : opts_(opts) {}

JsonEncoder::JsonEncoder(JsonOptions opts, base::Writer* sink) : opts_(opts), sink_(sink) {
  out_.reserve(kChunk + kChunk / 4);
}

void JsonEncoder::Reset() {
  writeErr_ = {};
  out_.clear();
  chunks_.clear();
  counts_.clear();
  afterKey_ = false;
  err_ = {};
}

void JsonEncoder::Fail(base::Error err) {
  if (!err_) err_ = std::move(err);
}

void JsonEncoder::spill() {
  if (sink_ != nullptr) {
    if (!writeErr_) writeErr_ = sink_->Write(out_);
    out_.clear();
    return;
  }
  chunks_.push_back(std::move(out_));
  out_ = std::string();
  out_.reserve(kChunk + kChunk / 4);
}

const std::string& JsonEncoder::str() {
  if (!chunks_.empty()) {
    std::size_t n = out_.size();
    for (const auto& c : chunks_) n += c.size();
    std::string all;
    all.reserve(n);
    for (const auto& c : chunks_) all += c;
    all += out_;
    chunks_.clear();
    out_ = std::move(all);
  }
  return out_;
}

std::string JsonEncoder::Take() {
  str();
  return std::move(out_);
}

base::Error JsonEncoder::WriteTo(base::Writer& w, std::string_view suffix) const {
  for (const auto& c : chunks_) {
    if (base::Error err = w.Write(c)) return err;
  }
  if (suffix.empty()) return w.Write(out_);
  if (out_.size() < kChunk) {
    std::string last = out_;
    last += suffix;
    return w.Write(last);
  }
  if (base::Error err = w.Write(out_)) return err;
  return w.Write(suffix);
}

base::Error JsonEncoder::Finish(std::string_view suffix) {
  if (writeErr_) return writeErr_;
  if (sink_ == nullptr) return {};
  out_ += suffix;
  writeErr_ = sink_->Write(out_);
  out_.clear();
  return writeErr_;
}

JsonEncoder::Mark JsonEncoder::Here() const {
  Mark m;
  m.chunks = chunks_.size();
  m.size = out_.size();
  m.depth = counts_.size();
  m.count = counts_.empty() ? 0 : counts_.back();
  m.afterKey = afterKey_;
  m.failed = static_cast<bool>(err_);
  return m;
}

void JsonEncoder::Rewind(const Mark& m) {
  if (chunks_.size() > m.chunks) {
    out_ = std::move(chunks_[m.chunks]);
    chunks_.resize(m.chunks);
  }
  out_.resize(m.size);
  counts_.resize(m.depth);
  if (!counts_.empty()) counts_.back() = m.count;
  afterKey_ = m.afterKey;
  if (!m.failed) err_ = {};
}

void JsonCheckEncoder::Fail(base::Error err) {
  if (!err_) err_ = std::move(err);
}

void JsonCheckEncoder::Double(double v) {
  if (!std::isfinite(v)) Fail(UnsupportedJsonNumber(v));
}

void JsonCheckEncoder::Float(float v) {
  if (!std::isfinite(v)) Fail(UnsupportedJsonNumber(static_cast<double>(v)));
}

void JsonEncoder::newline(std::size_t depth) {
  static constexpr char kLine[] =
      "\n                                                              ";
  constexpr std::size_t kMost = sizeof kLine - 2;  // blanks in kLine
  std::size_t blanks = depth * 2;
  std::size_t now = blanks < kMost ? blanks : kMost;
  out_.append(kLine, now + 1);
  if (blanks > now) out_.append(blanks - now, ' ');
}

void JsonEncoder::end(char close) {
  if (counts_.empty()) return;
  bool any = counts_.back() > 0;
  counts_.pop_back();
  if (any && opts_.indent) newline(counts_.size());
  out_ += close;
}

void JsonEncoder::BeginObject() {
  beforeValue();
  out_ += '{';
  counts_.push_back(0);
}

void JsonEncoder::Key(std::string_view key) {
  beforeValue();
  AppendJsonString(out_, key, opts_.escapeHTML);
  out_.append(opts_.indent ? std::string_view(": ") : std::string_view(":"));
  afterKey_ = true;
}

void JsonEncoder::EndObject() { end('}'); }

void JsonEncoder::BeginArray() {
  beforeValue();
  out_ += '[';
  counts_.push_back(0);
}

void JsonEncoder::EndArray() { end(']'); }

void JsonEncoder::String(std::string_view s) {
  beforeValue();
  AppendJsonString(out_, s, opts_.escapeHTML);
}

void JsonEncoder::Int(int64_t v) {
  beforeValue();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void JsonEncoder::Uint(uint64_t v) {
  beforeValue();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void JsonEncoder::Double(double v) {
  beforeValue();
  if (!std::isfinite(v)) {
    Fail(UnsupportedJsonNumber(v));
    out_ += "null";
    return;
  }
  AppendJsonDouble(out_, v);
}

void JsonEncoder::Float(float v) {
  beforeValue();
  if (!std::isfinite(v)) {
    Fail(UnsupportedJsonNumber(static_cast<double>(v)));
    out_ += "null";
    return;
  }
  AppendJsonFloat(out_, v);
}

void JsonEncoder::Bool(bool v) {
  beforeValue();
  out_ += v ? "true" : "false";
}

void JsonEncoder::Null() {
  beforeValue();
  out_ += "null";
}

}  // namespace vyr::output
