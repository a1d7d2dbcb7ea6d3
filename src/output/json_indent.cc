// The indenter: compact JSON text, as the held encoder keeps it, written in the indented form.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "vyr/base/plain.h"
#include "vyr/base/word.h"
#include "vyr/output/indenter.h"
#include "vyr/output/key_codes.h"

namespace vyr::output {

void JsonIndenter::flush(std::size_t need) {
  ++flushes_;
  if (!err_) err_ = w_.Write(std::string_view(buf_.data(), len_));
  len_ = 0;
  if (buf_.size() < need) buf_.resize(need);
}

namespace {

// The indenter's steps, written as local functions, are each one part of its loop.
#if defined(__GNUC__)
#define VYR_INLINE __attribute__((always_inline))
#else
#define VYR_INLINE
#endif

using base::Stops;
using base::StopsOf64;

constexpr std::size_t kStopBlock = 64;

// Bit i set when an odd number of the bits 0 to i of m are set: for the quotes of a block
// without backslashes, the bytes from an opening quote up to its closing one (not included).
inline uint64_t PrefixParity(uint64_t m) {
  m ^= m << 1;
  m ^= m << 2;
  m ^= m << 4;
  m ^= m << 8;
  m ^= m << 16;
  m ^= m << 32;
  return m;
}

inline void Copy16(char* to, const char* from) { std::memcpy(to, from, 16); }
inline void Copy32(char* to, const char* from) {
  Copy16(to, from);
  Copy16(to + 16, from + 16);
}

// A comma, a line break and the blanks after it: a comma's line is its first 2 + 2 * depth
// bytes, a line break's the 1 + 2 * depth from the second on. Lines are written 32 bytes at a
// time from here (which covers 15 levels), the blanks of deeper ones sixteen at a time after.
constexpr std::size_t kLines = 64;
constexpr auto kLine = [] {
  std::array<char, kLines> line{};
  line[0] = ',';
  line[1] = '\n';
  for (std::size_t i = 2; i < kLines; ++i) line[i] = ' ';
  return line;
}();
constexpr char kBlanks[] = "                ";  // sixteen

// Writes the n bytes of a line from line (kLine or the byte after its first) at o, with
// blanks written past them.
inline void PutLine(char* o, const char* line, std::size_t n) {
  Copy32(o, line);
  for (std::size_t i = 32; i < n; i += 16) Copy16(o + i, kBlanks);
}

// The room asked for at each stop on top of the run before it and the blanks of a line at the
// depth then: the stop's own bytes, a key after a line break, and the bytes written past them.
constexpr std::size_t kStopRoom = 128;

}  // namespace

JsonIndenter::JsonIndenter(base::Writer& w, const std::vector<std::string>& keys, std::size_t depth)
    : JsonIndenter(w) {
  depth_ = depth;
  if (keys.empty()) return;
  keyAt_.reserve(keys.size());
  for (const std::string& k : keys) {
    keyAt_.push_back(
        KeyAt{static_cast<uint32_t>(keyText_.size()), static_cast<uint32_t>(k.size() + 1)});
    keyText_ += k;
    keyText_ += ' ';
  }
  keyText_.append(32, ' ');
}

void JsonIndenter::Feed(std::string_view text) {
  // The text up to its last kOver bytes is read in place, the rest from a copy with blanks
  // after it, which are not stopped at: the indent then reads up to kOver bytes past where it
  // looks without checking where the text ends. Where the text is cut makes no difference to
  // what is written.
  const std::size_t inPlace = !base::kPlain && text.size() > kOver ? text.size() - kOver : 0;
  if (inPlace > 0) feed(text.data(), text.data() + inPlace);
  for (std::size_t at = inPlace; at < text.size(); at += kOver) {
    char padded[2 * kOver];
    const std::size_t n = std::min(kOver, text.size() - at);
    std::memcpy(padded, text.data() + at, n);
    std::memset(padded + n, ' ', sizeof padded - n);
    feed(padded, padded + n);
  }
}

void JsonIndenter::feed(const char* begin, const char* end) {
  if (!keyAt_.empty()) return feedWith<true>(begin, end);
  feedWith<false>(begin, end);
}

template <bool kCodes>
void JsonIndenter::feedWith(const char* const begin, const char* const end) {
  // The state and the output position are kept in locals (the bytes written could otherwise
  // be taken to change them) and put back before a flush and at the end; so are the keys.
  std::size_t depth = depth_;
  bool inString = inString_;
  constexpr bool codes = kCodes;
  const char* const keyText = keyText_.data();
  const KeyAt* const keyAt = keyAt_.data();
  char* o = buf_.data() + len_;
  char* limit = buf_.data() + buf_.size();
  auto need = [&](std::size_t n) VYR_INLINE {
    if (static_cast<std::size_t>(limit - o) < n) {
      len_ = static_cast<std::size_t>(o - buf_.data());
      flush(n);
      o = buf_.data() + len_;
      limit = buf_.data() + buf_.size();
    }
  };
  // The n bytes from from, with bytes written past them: 32 at once, the rest sixteen at a
  // time. Reads at most 32 bytes past from, or 15 past the end of the run.
  auto copy = [&](const char* from, std::size_t n) VYR_INLINE {
    Copy32(o, from);
    for (std::size_t i = 32; i < n; i += 16) Copy16(o + i, from + i);
    o += n;
  };
  // A line break after a comma (comma true) or a bracket.
  auto line = [&](bool comma) VYR_INLINE {
    const std::size_t n = 1 + depth * 2 + (comma ? 1 : 0);
    PutLine(o, kLine.data() + (comma ? 0 : 1), n);
    o += n;
  };
  // A key's code: the key it stands for, and the blank after its colon.
  auto key = [&](char first, char second) VYR_INLINE {
    const KeyAt k = keyAt[KeyCodeForm::CodeIndex(first, second)];
    const char* from = keyText + k.at;
    if (k.size > 32) need(k.size + 32);  // a long key: the rest sixteen bytes at a time
    Copy32(o, from);
    for (std::size_t i = 32; i < k.size; i += 16) Copy16(o + i, from + i);
    o += k.size;
  };

  const char* run = begin;   // the first byte not yet written
  const char* next = begin;  // the first byte not yet looked at
  if (opened_) {
    // The last piece ended in an opening bracket: this byte closes it or starts a line.
    opened_ = false;
    need(depth * 2 + kStopRoom);
    if (*begin == '}' || *begin == ']') {
      *o++ = *begin;
      run = next = begin + 1;
    } else {
      ++depth;
      line(false);
    }
  } else if (escaped_) {
    // The last piece ended in a string's backslash: this byte is what it escapes.
    escaped_ = false;
    next = begin + 1;
  }
  if (code_ != 0) {
    // The last piece ended in the first byte of a code: this byte is its second.
    need(kStopRoom);
    key(code_, *begin);
    code_ = 0;
    run = next = begin + 1;
  }

  // A key's code right after a line break, the usual start of a member, is written with it
  // rather than as a stop of its own: true when there is one.
  auto codeAfter = [&]() VYR_INLINE {
    if (!codes || !KeyCodeForm::StartsCode(*next) || end - next < 2) return false;
    key(next[0], next[1]);
    next += 2;
    return true;
  };

  // What a bracket, comma or colon outside the strings writes, or a key's code, with the run
  // before it; next is the byte after it, and after what it wrote of the bytes after that.
  // True when the byte after it was a stop and is written (a key's code after a line break,
  // an empty object's or array's closing bracket).
  auto structure = [&](const char* at) VYR_INLINE {
    const auto n = static_cast<std::size_t>(at - run);
    need(n + depth * 2 + kStopRoom);
    copy(run, n);
    const char c = *at;
    bool both = false;
    if (c == ',') {
      line(true);
      both = codeAfter();
    } else if (c == ':') {
      o[0] = ':';
      o[1] = ' ';
      o += 2;
    } else if (KeyCodeForm::StartsCode(c)) {
      if (next == end) {
        code_ = c;
      } else {
        key(c, *next);
        ++next;
      }
    } else if ((c | 0x20) == '{') {
      *o++ = c;
      if (next == end) {
        opened_ = true;
      } else if (*next == '}' || *next == ']') {
        *o++ = *next++;
        both = true;
      } else {
        ++depth;
        line(false);
        both = codeAfter();
      }
    } else {  // '}' or ']'
      --depth;
      line(false);
      *o++ = c;
    }
    run = next;
    return both;
  };

  while (next < end) {
    const char* block = next;
    Stops stops = StopsOf64(block, codes);
    if (static_cast<std::size_t>(end - block) < kStopBlock) {
      // The bytes past the end are read but not stopped at.
      const uint64_t in = (uint64_t{1} << (end - block)) - 1;
      stops.quotes &= in;
      stops.backslashes &= in;
      stops.structure &= in;
    }
    if (stops.backslashes == 0) {
      // The strings' bytes are known from the quotes alone: only the structure outside them
      // is visited, and a stop written with the one before it is passed over.
      uint64_t inside = PrefixParity(stops.quotes) ^ (inString ? ~uint64_t{0} : 0);
      inString = (inside >> 63) != 0;
      for (uint64_t bits = stops.structure & ~inside; bits != 0; bits &= bits - 1) {
        const char* at = block + std::countr_zero(bits);
        next = at + 1;
        if (structure(at)) bits &= bits - 1;
      }
    } else {
      // An escape: each quote and backslash in turn.
      for (uint64_t bits = stops.quotes | stops.backslashes | stops.structure; bits != 0;
           bits &= bits - 1) {
        const char* at = block + std::countr_zero(bits);
        if (at < next) continue;  // escaped, or written with the stop before it
        next = at + 1;
        if (inString) {
          if (*at == '"') {
            inString = false;
          } else if (*at == '\\') {
            if (next == end) {
              escaped_ = true;
            } else {
              ++next;
            }
          }
        } else if (*at == '"') {
          inString = true;
        } else {
          structure(at);
        }
      }
    }
    if (next < block + kStopBlock) next = block + kStopBlock;
  }
  const auto n = static_cast<std::size_t>(end - run);
  need(n + 32);
  copy(run, n);
  len_ = static_cast<std::size_t>(o - buf_.data());
  depth_ = depth;
  inString_ = inString;
}

base::Error JsonIndenter::Finish(std::string_view suffix) {
  if (!suffix.empty()) std::memcpy(room(suffix.size()), suffix.data(), suffix.size());
  flush(0);
  return err_;
}

}  // namespace vyr::output
