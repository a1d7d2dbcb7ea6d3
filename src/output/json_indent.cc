// The indenter: compact JSON text, as the held encoder keeps it, written in the indented form.
#include <bit>
#include <cstring>

#include "vyr/base/word.h"
#include "vyr/output/held_text.h"
#include "vyr/output/json.h"

namespace vyr::output {

void JsonIndenter::flush(std::size_t need) {
  ++flushes_;
  if (!err_) err_ = w_.Write(std::string_view(buf_.data(), len_));
  len_ = 0;
  if (buf_.size() < need) buf_.resize(need);
}

namespace {

// The bytes of a block of 64 that the indenter looks at, a bit per byte (bit i for byte i):
// a string's quotes and backslashes, and the brackets, commas and colons, which are only
// structure outside the strings.
struct Stops {
  uint64_t quotes = 0;
  uint64_t backslashes = 0;
  uint64_t structure = 0;
};

constexpr std::size_t kStopBlock = 64;

// The stops of the 64 bytes at p, which must be readable; with codes, the first bytes of key
// codes (control characters) are structure too.
inline Stops StopsOf64(const char* p, bool codes) {
  Stops s;
#if defined(__SSE2__)
  const __m128i coded = codes ? _mm_set1_epi8(-1) : _mm_setzero_si128();
  for (int i = 0; i < 64; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // With the 0x20 bit set, "[" and "{" are both 0x7B, "]" and "}" both 0x7D; no other
    // byte becomes either.
    __m128i lower = _mm_or_si128(v, _mm_set1_epi8(0x20));
    __m128i m =
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(',')), _mm_cmpeq_epi8(v, _mm_set1_epi8(':')));
    m = _mm_or_si128(m, _mm_cmpeq_epi8(lower, _mm_set1_epi8('{')));
    m = _mm_or_si128(m, _mm_cmpeq_epi8(lower, _mm_set1_epi8('}')));
    __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
    m = _mm_or_si128(m, _mm_and_si128(control, coded));
    auto bits = [](__m128i x) { return static_cast<uint64_t>(_mm_movemask_epi8(x)); };
    s.quotes |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('"'))) << i;
    s.backslashes |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))) << i;
    s.structure |= bits(m) << i;
  }
#else
  for (int i = 0; i < 64; ++i) {
    uint64_t bit = uint64_t{1} << i;
    if (codes && static_cast<unsigned char>(p[i]) < 0x20) {
      s.structure |= bit;
      continue;
    }
    switch (p[i]) {
      case '"':
        s.quotes |= bit;
        break;
      case '\\':
        s.backslashes |= bit;
        break;
      case '{':
      case '}':
      case '[':
      case ']':
      case ',':
      case ':':
        s.structure |= bit;
        break;
      default:
        break;
    }
  }
#endif
  return s;
}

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

// The indenter's steps, written as local functions, are each one part of its loop.
#if defined(__GNUC__)
#define VYR_INLINE __attribute__((always_inline))
#else
#define VYR_INLINE
#endif

constexpr char kBlanks[] = "                ";  // sixteen

}  // namespace

void JsonIndenter::Feed(std::string_view text) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  if (begin == end) return;
  // The state and the output position are kept in locals (the bytes written could otherwise
  // be taken to change them) and put back before a flush and at the end.
  std::size_t depth = depth_;
  bool inString = inString_;
  const bool codes = keys_ != nullptr;
  char* o = buf_.data() + len_;
  char* limit = buf_.data() + buf_.size();
  auto need = [&](std::size_t n) {
    if (static_cast<std::size_t>(limit - o) < n) {
      len_ = static_cast<std::size_t>(o - buf_.data());
      flush(n);
      o = buf_.data() + len_;
      limit = buf_.data() + buf_.size();
    }
  };
  // Room for a run of n bytes, a bracket and a line break, with sixteen bytes to spare: runs
  // and blanks are written sixteen bytes at a time, the last store running past their end.
  auto roomFor = [&](std::size_t n) VYR_INLINE { need(n + depth * 2 + 4 + 16); };
  auto newline = [&]() VYR_INLINE {
    std::size_t blanks = depth * 2;
    *o = '\n';
    for (std::size_t i = 0; i < blanks; i += 16) std::memcpy(o + 1 + i, kBlanks, 16);
    o += 1 + blanks;
  };
  auto copy = [&](const char* from, const char* to) VYR_INLINE {
    auto n = static_cast<std::size_t>(to - from);
    if (static_cast<std::size_t>(end - from) >= n + 15) {
      for (std::size_t i = 0; i < n; i += 16) std::memcpy(o + i, from + i, 16);
    } else {
      std::memcpy(o, from, n);
    }
    o += n;
  };

  const char* run = begin;   // the first byte not yet written
  const char* next = begin;  // the first byte not yet looked at
  if (opened_) {
    // The last piece ended in an opening bracket: this byte closes it or starts a line.
    opened_ = false;
    roomFor(1);
    if (*begin == '}' || *begin == ']') {
      *o++ = *begin;
      run = next = begin + 1;
    } else {
      ++depth;
      newline();
    }
  } else if (escaped_) {
    // The last piece ended in a string's backslash: this byte is what it escapes.
    escaped_ = false;
    next = begin + 1;
  }

  // A key's code: the key it stands for, and the blank after its colon.
  auto key = [&](char first, char second) VYR_INLINE {
    const std::string& k = keys_[HeldText::CodeIndex(first, second)];
    const std::size_t n = k.size();
    need(n + 1);
    if (n >= 16) {
      // A long key is copied sixteen bytes at a time inline, the last sixteen ending where it
      // ends, rather than through a call.
      for (std::size_t at = 0; at + 16 < n; at += 16) std::memcpy(o + at, k.data() + at, 16);
      std::memcpy(o + n - 16, k.data() + n - 16, 16);
    } else {
      base::CopyBytes(o, k.data(), n);
    }
    o[n] = ' ';
    o += n + 1;
  };
  if (code_ != 0) {
    // The last piece ended in the first byte of a code: this byte is its second.
    key(code_, *begin);
    code_ = 0;
    run = next = begin + 1;
  }

  // A key's code right after a line break, the usual start of a member, is written with it
  // rather than as a stop of its own.
  auto codeAfter = [&]() VYR_INLINE {
    if (!codes || end - next < 2 || !HeldText::StartsCode(*next)) return;
    key(next[0], next[1]);
    next += 2;
  };

  // What a bracket, comma or colon outside the strings writes, or a key's code; next is the
  // byte after it.
  auto structure = [&](const char* at) VYR_INLINE {
    if (HeldText::StartsCode(*at)) {
      roomFor(static_cast<std::size_t>(at - run));
      copy(run, at);
      if (next == end) {
        code_ = *at;
      } else {
        key(*at, *next);
        ++next;
      }
      run = next;
      return;
    }
    switch (*at) {
      case ':':
        roomFor(static_cast<std::size_t>(next - run));
        copy(run, next);
        *o++ = ' ';
        run = next;
        break;
      case ',':
        roomFor(static_cast<std::size_t>(next - run));
        copy(run, next);
        newline();
        codeAfter();
        run = next;
        break;
      case '{':
      case '[':
        roomFor(static_cast<std::size_t>(next - run));
        copy(run, next);
        if (next == end) {
          opened_ = true;
        } else if (*next == '}' || *next == ']') {
          *o++ = *next++;
        } else {
          ++depth;
          newline();
          codeAfter();
        }
        run = next;
        break;
      default:  // '}' or ']'
        roomFor(static_cast<std::size_t>(at - run));
        copy(run, at);
        --depth;
        newline();
        *o++ = *at;
        run = next;
        break;
    }
  };

  while (next < end) {
    const char* block = next;
    Stops stops;
    if (static_cast<std::size_t>(end - block) >= kStopBlock) {
      stops = StopsOf64(block, codes);
    } else {
      // The last bytes, looked at in a copy padded with bytes that are not stopped at.
      char tail[kStopBlock];
      std::memset(tail, ' ', sizeof tail);
      std::memcpy(tail, block, static_cast<std::size_t>(end - block));
      stops = StopsOf64(tail, codes);
    }
    if (stops.backslashes == 0) {
      // The strings' bytes are known from the quotes alone: only the structure outside them
      // is visited.
      uint64_t inside = PrefixParity(stops.quotes) ^ (inString ? ~uint64_t{0} : 0);
      inString = (inside >> 63) != 0;
      for (uint64_t bits = stops.structure & ~inside; bits != 0; bits &= bits - 1) {
        const char* at = block + std::countr_zero(bits);
        if (at < next) continue;  // a closing bracket already written
        next = at + 1;
        structure(at);
      }
    } else {
      // An escape: each quote and backslash in turn.
      for (uint64_t bits = stops.quotes | stops.backslashes | stops.structure; bits != 0;
           bits &= bits - 1) {
        const char* at = block + std::countr_zero(bits);
        if (at < next) continue;  // escaped, or a closing bracket already written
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
  need(static_cast<std::size_t>(end - run) + 16);
  copy(run, end);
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
