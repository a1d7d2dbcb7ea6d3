// The JSON writer: the text forms of values, keys and containers, written into a store of text
// (a string of its own, or a held list's) or streamed to a sink.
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

// The copy of a key, the most frequent write of a list, made inline.
[[gnu::always_inline]] inline void copyKey(char* d, const char* s, std::size_t n) {
  if (n >= 8 && n <= 16) {
    uint64_t a = base::LoadWord(s);
    uint64_t b = base::LoadWord(s + n - 8);
    std::memcpy(d, &a, 8);
    std::memcpy(d + n - 8, &b, 8);
  } else {
    base::CopyBytes(d, s, n);
  }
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

namespace detail {

// A text streamed to a sink goes out in pieces of about this size.
constexpr std::size_t kPiece = 64 * 1024;

void StringText::SpillAt(std::size_t n) {
  spillAt_ = n;
  out_.resize(n + n / 4);
  buf_ = out_.data();
  cap_ = out_.size();
}

void StringText::Grow(std::size_t n) {
  // Doubling keeps the copies few; the bytes past len_ are only room.
  std::size_t size = out_.size() * 2;
  if (size < len_ + n) size = len_ + n;
  if (size < 256) size = 256;
  out_.resize(size);
  buf_ = out_.data();
  cap_ = out_.size();
}

void StringText::Reset() { len_ = 0; }

const std::string& StringText::Str() {
  out_.resize(len_);
  buf_ = out_.data();
  cap_ = out_.size();
  return out_;
}

std::string StringText::Take() {
  out_.resize(len_);
  std::string text = std::move(out_);
  out_ = std::string();
  buf_ = out_.data();
  len_ = 0;
  cap_ = 0;
  return text;
}

base::Error StringText::WriteTo(base::Writer& w, std::string_view suffix) const {
  std::string_view text(buf_, len_);
  if (suffix.empty()) return w.Write(text);
  if (text.size() < kPiece) {
    std::string joined(text);
    joined += suffix;
    return w.Write(joined);
  }
  if (base::Error err = w.Write(text)) return err;
  return w.Write(suffix);
}

}  // namespace detail

JsonEncoder::JsonEncoder(JsonOptions opts) : opts_(opts), text_(&own_) {}

JsonEncoder::JsonEncoder(JsonOptions opts, base::Writer* sink)
    : opts_(opts), sink_(sink), text_(&own_) {
  own_.SpillAt(detail::kPiece);
}

JsonEncoder::JsonEncoder(JsonOptions opts, detail::TextStore& store, HeldList* held)
    : opts_(opts), text_(&store), asHeld_(held) {}

void JsonEncoder::Reset() {
  writeErr_ = {};
  text_->Reset();
  counts_.clear();
  afterKey_ = false;
  err_ = {};
}

void JsonEncoder::Fail(base::Error err) {
  if (!err_) err_ = std::move(err);
}

void JsonEncoder::spill() {
  if (sink_ != nullptr) {
    if (!writeErr_) writeErr_ = sink_->Write(text_->Pending());
    text_->Clear();
    return;
  }
  text_->Spill();
}

base::Error JsonEncoder::Finish(std::string_view suffix) {
  if (writeErr_) return writeErr_;
  if (sink_ == nullptr) return {};
  put(suffix);
  writeErr_ = sink_->Write(text_->Pending());
  text_->Clear();
  return writeErr_;
}

void JsonEncoder::Rewind(const Mark& m) {
  text_->Rewind(detail::TextStore::Point{m.size, m.repeats});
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

void JsonEncoder::separate() {
  if (counts_.empty()) return;
  if (counts_.back()++ > 0) put(',');
  if (opts_.indent) newline(counts_.size());
}

void JsonEncoder::newline(std::size_t depth) {
  // The blanks go in eight at a time into room that is given back after them.
  std::size_t blanks = depth * 2;
  char* p = room(blanks + 1 + 8);
  text_->Unput(8);
  p[0] = '\n';
  for (std::size_t i = 0; i < blanks; i += 8) std::memcpy(p + 1 + i, "        ", 8);
}

void JsonEncoder::end(char close) {
  if (counts_.empty()) return;
  bool any = counts_.back() > 0;
  counts_.pop_back();
  if (any && opts_.indent) newline(counts_.size());
  put(close);
}

void JsonEncoder::quoted(std::string_view s) {
  // Copied as it is, eight bytes at a time into room with eight to spare, until a byte needs
  // more than copying; then the text is written through AppendJsonString.
  const std::size_t n = s.size();
  const char* src = s.data();
  const bool html = opts_.escapeHTML;
  char* p = room(n + 2 + 8);
  p[0] = '"';
  std::size_t i = 0;
  bool plain = true;
  for (; i + 8 <= n; i += 8) {
    uint64_t w = base::LoadWord(src + i);
    uint64_t special = base::AnyJSONSpecial(w) | base::AnyHighByte(w);
    if (html)
      special |= base::AnyByteIs(w, '<') | base::AnyByteIs(w, '>') | base::AnyByteIs(w, '&');
    if (special != 0) {
      plain = false;
      break;
    }
    std::memcpy(p + 1 + i, &w, 8);
  }
  for (; plain && i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(src[i]);
    unsigned char k = kClass.v[c];
    if (k != 0 && (k != 4 || html)) {
      plain = false;
      break;
    }
    p[1 + i] = static_cast<char>(c);
  }
  if (plain) {
    p[n + 1] = '"';
    text_->Unput(8);
    return;
  }
  text_->Unput(n + 2 + 8);
  scratch_.clear();
  AppendJsonString(scratch_, s, html);
  put(scratch_);
}

void JsonEncoder::BeginObject() {
  beforeValue();
  put('{');
  counts_.push_back(0);
}

void JsonEncoder::Key(std::string_view key) {
  beforeValue();
  quoted(key);
  put(opts_.indent ? std::string_view(": ") : std::string_view(":"));
  afterKey_ = true;
}

void JsonEncoder::PlainKey(std::string_view key) {
  // HTML characters are plain bytes too, but not for an encoder that escapes them. A key
  // inside an object, the usual case, is written in one piece: what beforeValue, the quotes
  // and ":" (": " when indented) write, in that order.
  if (opts_.escapeHTML) return Key(key);
  if (afterKey_ || counts_.empty()) {
    beforeValue();
    plainQuoted(key);
    put(opts_.indent ? std::string_view(": ") : std::string_view(":"));
    afterKey_ = true;
    return;
  }
  if (text_->Full()) spill();
  bool comma = counts_.back()++ > 0;
  std::size_t n = key.size();
  if (!opts_.indent) {
    std::size_t size = (comma ? 1 : 0) + n + 3;
    char* p = room(size);
    *p = ',';  // taken back by the quote when there is no comma
    p += comma ? 1 : 0;
    *p++ = '"';
    copyKey(p, key.data(), n);
    p[n] = '"';
    p[n + 1] = ':';
    afterKey_ = true;
    return;
  }
  std::size_t blanks = counts_.size() * 2;
  std::size_t head = (comma ? 1 : 0) + 1 + blanks;
  char* p = room(head + n + 4 + 8);
  text_->Unput(8);
  if (comma) *p++ = ',';
  *p++ = '\n';
  for (std::size_t i = 0; i < blanks; i += 8) std::memcpy(p + i, "        ", 8);
  p += blanks;
  *p++ = '"';
  base::CopyBytes(p, key.data(), n);
  p += n;
  std::memcpy(p, "\": ", 3);
  afterKey_ = true;
}

void JsonEncoder::PlainString(std::string_view s) {
  if (opts_.escapeHTML) return String(s);
  beforeValue();
  plainQuoted(s);
}

void JsonEncoder::EndObject() { end('}'); }

void JsonEncoder::BeginArray() {
  beforeValue();
  put('[');
  counts_.push_back(0);
}

void JsonEncoder::EndArray() { end(']'); }

void JsonEncoder::String(std::string_view s) {
  beforeValue();
  quoted(s);
}

void JsonEncoder::Int(int64_t v) {
  beforeValue();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  put(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

void JsonEncoder::Uint(uint64_t v) {
  beforeValue();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  put(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

void JsonEncoder::Double(double v) {
  beforeValue();
  if (!std::isfinite(v)) {
    Fail(UnsupportedJsonNumber(v));
    put(std::string_view("null"));
    return;
  }
  scratch_.clear();
  AppendJsonDouble(scratch_, v);
  put(scratch_);
}

void JsonEncoder::Float(float v) {
  beforeValue();
  if (!std::isfinite(v)) {
    Fail(UnsupportedJsonNumber(static_cast<double>(v)));
    put(std::string_view("null"));
    return;
  }
  scratch_.clear();
  AppendJsonFloat(scratch_, v);
  put(scratch_);
}

void JsonEncoder::Bool(bool v) {
  beforeValue();
  put(v ? std::string_view("true") : std::string_view("false"));
}

void JsonEncoder::Null() {
  beforeValue();
  put(std::string_view("null"));
}

base::Result<std::string> EncodeJSONWith(JsonOptions opts,
                                         const std::function<void(Encoder&)>& write) {
  JsonEncoder enc(opts);
  write(enc);
  if (enc.Err()) return enc.Err();
  return enc.Take();
}

}  // namespace vyr::output
