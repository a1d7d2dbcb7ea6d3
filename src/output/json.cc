#include "vyr/output/json.h"

#include <sys/mman.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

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

JsonEncoder::JsonEncoder(JsonOptions opts) : opts_(opts) { useOut(); }

JsonEncoder::JsonEncoder(JsonOptions opts, base::Writer* sink) : opts_(opts), sink_(sink) {
  out_.resize(kChunk + kChunk / 4);
  useOut();
}

void JsonEncoder::Reset() {
  settled_.clear();
  writeErr_ = {};
  len_ = 0;
  blocks_.clear();
  stored_ = 0;
  cur_ = Block();
  spillAt_ = kChunk;
  useOut();
  splices_.clear();
  kept_.clear();
  kinds_.clear();
  keyTexts_.clear();
  codedKinds_.clear();
  counts_.clear();
  afterKey_ = false;
  err_ = {};
}

void JsonEncoder::Fail(base::Error err) {
  if (!err_) err_ = std::move(err);
}

void JsonEncoder::grow(std::size_t n) {
  if (cur_.data() != nullptr) {
    if (cur_.capacity() - len_ < n) return nextBlock(n);
    cap_ = cur_.Reserve(len_ + n);
    return;
  }
  // Doubling keeps the copies few; the bytes past len_ are only room.
  std::size_t size = out_.size() * 2;
  if (size < len_ + n) size = len_ + n;
  if (size < 256) size = 256;
  out_.resize(size);
  useOut();
}

// Blocks come from the system a part at a time, each part's pages made present in one call
// as the text reaches it: a long document then costs a few calls instead of a page fault
// every few kilobytes, and a short one holds little more than its own size (at most a part).
// They grow from 1 MB to 4 MB (Block::kHuge), so that a long document takes few blocks.
constexpr std::size_t kFirstBlock = 1024 * 1024;
constexpr std::size_t kBlockPart = 256 * 1024;
// The largest blocks are placed on huge-page bounds and offered to the kernel for huge pages:
// on a virtual machine the first touch of every small page costs a trap to the host, which
// is most of what holding a long document costs. A document that reaches them is long enough
// (4 MB held at least) that a huge page's rounding adds little to its memory; where the
// kernel declines, the pages come small as before.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

JsonEncoder::Block::Block(std::size_t capacity) {
  const bool huge = capacity == kHuge;
  const std::size_t span = huge ? capacity + kHugePage : capacity;
  void* p = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();  // as std::string would fail
  data_ = static_cast<char*>(p);
  capacity_ = capacity;
  if (!huge) return;
  // The mapping is made a huge page larger than the block, and what lies outside the
  // aligned block is given back.
  auto at = reinterpret_cast<std::uintptr_t>(p);
  std::uintptr_t aligned = (at + kHugePage - 1) & ~(kHugePage - 1);
  std::size_t head = aligned - at;
  if (head > 0) munmap(p, head);
  if (span - head > capacity)
    munmap(reinterpret_cast<char*>(aligned) + capacity, span - head - capacity);
  data_ = reinterpret_cast<char*>(aligned);
#if defined(MADV_HUGEPAGE)
  madvise(data_, capacity, MADV_HUGEPAGE);
#endif
}

JsonEncoder::Block::Block(Block&& o) noexcept
    : size(o.size), data_(o.data_), capacity_(o.capacity_), present_(o.present_) {
  o.data_ = nullptr;
  o.capacity_ = 0;
  o.size = 0;
  o.present_ = 0;
}

JsonEncoder::Block& JsonEncoder::Block::operator=(Block&& o) noexcept {
  if (this != &o) {
    if (data_ != nullptr) munmap(data_, capacity_);
    data_ = o.data_;
    capacity_ = o.capacity_;
    size = o.size;
    present_ = o.present_;
    o.data_ = nullptr;
    o.capacity_ = 0;
    o.size = 0;
    o.present_ = 0;
  }
  return *this;
}

JsonEncoder::Block::~Block() {
  if (data_ != nullptr) munmap(data_, capacity_);
}

std::size_t JsonEncoder::Block::Reserve(std::size_t n) {
  // The parts that n bytes reach first. Where the system cannot make pages present ahead
  // (before Linux 5.14), they come one fault at a time as they are written.
  if (n > present_) {
    std::size_t to = std::min((n + kBlockPart - 1) / kBlockPart * kBlockPart, capacity_);
#if defined(MADV_POPULATE_WRITE)
    madvise(data_ + present_, to - present_, MADV_POPULATE_WRITE);
#endif
    present_ = to;
  }
  return present_;
}

void JsonEncoder::Block::Append(const char* p, std::size_t n) {
  Reserve(size + n);
  std::memcpy(data_ + size, p, n);
  size += n;
}

void JsonEncoder::nextBlock(std::size_t n) {
  // What cur_ has no room for starts the next block; the rest of cur_ stays unused.
  cur_.size = len_;
  stored_ += len_;
  std::size_t cap = std::min(cur_.capacity() * 2, Block::kHuge);
  blocks_.push_back(std::move(cur_));
  cur_ = Block(std::max(cap, n));
  buf_ = cur_.data();
  len_ = 0;
  cap_ = cur_.Reserve(n);
}

void JsonEncoder::spill() {
  if (sink_ != nullptr) {
    if (!writeErr_) writeErr_ = sink_->Write(std::string_view(buf_, len_));
    len_ = 0;
    return;
  }
  // The held text outgrows out_: it moves into the first block once, and the text after it
  // is written there.
  cur_ = Block(std::max(kFirstBlock, len_));
  cur_.Append(buf_, len_);
  buf_ = cur_.data();
  cap_ = cur_.present();
  spillAt_ = static_cast<std::size_t>(-1);
  std::string().swap(out_);
}

const std::string& JsonEncoder::str() {
  settled_.clear();  // the text is made anew, its keys written out
  if (cur_.data() != nullptr || !splices_.empty() || !keyTexts_.empty()) {
    std::string all;
    all.reserve(stored_ + len_);
    uncoded([&](std::string_view piece) {
      all += piece;
      return true;
    });
    blocks_.clear();
    stored_ = 0;
    cur_ = Block();
    spillAt_ = kChunk;
    splices_.clear();
    out_ = std::move(all);
    len_ = out_.size();
  } else {
    out_.resize(len_);
  }
  useOut();
  return out_;
}

std::string JsonEncoder::Take() {
  str();
  std::string text = std::move(out_);
  out_ = std::string();
  len_ = 0;
  useOut();
  return text;
}

base::Error JsonEncoder::WriteTo(base::Writer& w, std::string_view suffix) const {
  if (!splices_.empty() || !keyTexts_.empty()) {
    base::Error err;
    uncoded([&](std::string_view piece) {
      err = w.Write(piece);
      return !err;
    });
    if (err || suffix.empty()) return err;
    return w.Write(suffix);
  }
  for (const Block& b : blocks_) {
    if (base::Error err = w.Write(std::string_view(b.data(), b.size))) return err;
  }
  std::string_view last(buf_, len_);
  if (suffix.empty()) return w.Write(last);
  if (last.size() < kChunk) {
    std::string joined(last);
    joined += suffix;
    return w.Write(joined);
  }
  if (base::Error err = w.Write(last)) return err;
  return w.Write(suffix);
}

base::Error JsonEncoder::WriteIndentedTo(base::Writer& w, std::string_view suffix) const {
  if (base::Error err; writeInParts(w, suffix, err)) return err;
  JsonIndenter out(w, keyTexts_.empty() ? nullptr : keyTexts_.data());
  std::vector<JsonIndenter::Indented> indented(kept_.size());
  eachPiece([&](std::string_view piece, int64_t kept) {
    out.FeedPiece(piece, kept, indented);
    return true;
  });
  return out.Finish(suffix);
}

base::Error JsonEncoder::Finish(std::string_view suffix) {
  if (writeErr_) return writeErr_;
  if (sink_ == nullptr) return {};
  put(suffix);
  writeErr_ = sink_->Write(std::string_view(buf_, len_));
  len_ = 0;
  return writeErr_;
}

void JsonEncoder::Rewind(const Mark& m) {
  while (!settled_.empty() &&
         (settled_.back().at > m.size || settled_.back().repeats > m.repeats)) {
    settled_.pop_back();
  }
  if (m.size >= stored_) {
    len_ = m.size - stored_;
  } else {
    // The mark lies in a full block: the blocks after it go, and the text goes on in it
    // from the mark.
    while (true) {
      Block& b = blocks_.back();
      stored_ -= b.size;
      if (stored_ <= m.size) break;
      blocks_.pop_back();
    }
    cur_ = std::move(blocks_.back());
    blocks_.pop_back();
    buf_ = cur_.data();
    len_ = m.size - stored_;
    cap_ = cur_.present();
  }
  splices_.resize(m.repeats);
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
  len_ -= 8;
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
    len_ -= 8;
    return;
  }
  len_ -= n + 2 + 8;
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
  if (len_ >= spillAt_) spill();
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
  len_ -= 8;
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

}  // namespace vyr::output
