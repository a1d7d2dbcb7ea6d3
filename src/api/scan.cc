#include "vyr/api/scan.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "vyr/base/strings.h"
#include "vyr/base/word.h"

namespace vyr::api {
namespace {

// Nesting of skipped values deeper than this is left to the tree path.
constexpr int kMaxSkipDepth = 256;

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool digit(char c) { return c >= '0' && c <= '9'; }

// The tree holds a number that is no 64-bit integer and lies beyond the range of a double as
// one that fails whatever reads it, and reads it over elsewhere: such a number is left to the
// tree, read over or not. from_chars also reports a number too close to zero, which the tree
// reads as 0, as out of range; such a number is left to the tree too.
bool withinDouble(std::string_view t, bool integer) {
  const char* b = t.data();
  const char* e = t.data() + t.size();
  if (integer) {
    int64_t i = 0;
    uint64_t u = 0;
    if (auto r = std::from_chars(b, e, i); r.ec == std::errc() && r.ptr == e) return true;
    if (auto r = std::from_chars(b, e, u); r.ec == std::errc() && r.ptr == e) return true;
  }
  double d = 0;
  auto r = std::from_chars(b, e, d);
  return r.ec == std::errc() && r.ptr == e;
}

}  // namespace

bool JsonScanner::nullWord() {
  if (end_ - p_ >= 4 && std::memcmp(p_, "null", 4) == 0) {
    p_ += 4;
    return true;
  }
  return false;
}

bool JsonScanner::Bool(bool& out) {
  space();
  if (end_ - p_ >= 4 && std::memcmp(p_, "true", 4) == 0) {
    p_ += 4;
    out = true;
    return true;
  }
  if (end_ - p_ >= 5 && std::memcmp(p_, "false", 5) == 0) {
    p_ += 5;
    out = false;
    return true;
  }
  return Fail();
}

bool JsonScanner::number(std::string_view& out, bool& integer) {
  space();
  const char* start = p_;
  if (p_ < end_ && *p_ == '-') ++p_;
  if (p_ >= end_) return Fail();
  if (*p_ == '0') {
    ++p_;
  } else if (*p_ >= '1' && *p_ <= '9') {
    while (p_ < end_ && digit(*p_)) ++p_;
  } else {
    return Fail();
  }
  integer = true;
  if (p_ < end_ && *p_ == '.') {
    integer = false;
    ++p_;
    if (p_ >= end_ || !digit(*p_)) return Fail();
    while (p_ < end_ && digit(*p_)) ++p_;
  }
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    integer = false;
    ++p_;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ >= end_ || !digit(*p_)) return Fail();
    while (p_ < end_ && digit(*p_)) ++p_;
  }
  out = std::string_view(start, static_cast<std::size_t>(p_ - start));
  return true;
}

bool JsonScanner::Int(int64_t& out) {
  // Read and valued in one pass. A fraction, an exponent (whether or not well formed after
  // it) or a value beyond 64 bits is an error of the tree path.
  space();
  const char* p = p_;
  const bool negative = p < end_ && *p == '-';
  if (negative) ++p;
  if (p >= end_) return Fail();
  uint64_t v = 0;
  if (*p == '0') {
    ++p;
  } else if (*p >= '1' && *p <= '9') {
    const char* first = p;
    // Nineteen digits always fit in 64 unsigned bits; a twentieth is beyond every int64_t.
    const char* stop = end_ - p > 19 ? p + 19 : end_;
    while (p < stop && digit(*p)) v = v * 10 + static_cast<uint64_t>(*p++ - '0');
    if (p < end_ && digit(*p)) return Fail();
    constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if (p - first == 19 && v > kMax + (negative ? 1 : 0)) return Fail();
  } else {
    return Fail();
  }
  if (p < end_ && (*p == '.' || *p == 'e' || *p == 'E')) return Fail();
  p_ = p;
  // Two's complement: the negation of kMax + 1 is the least int64_t.
  out = static_cast<int64_t>(negative ? uint64_t{0} - v : v);
  return true;
}

bool JsonScanner::Float(float& out) {
  std::string_view t;
  bool integer = false;
  if (!number(t, integer)) return false;
  const char* b = t.data();
  const char* e = t.data() + t.size();
  double d = 0;
  bool done = false;
  if (integer) {
    // As the tree holds it: a 64-bit integer when it fits, then made a double.
    int64_t i = 0;
    uint64_t u = 0;
    if (auto r = std::from_chars(b, e, i); r.ec == std::errc() && r.ptr == e) {
      d = static_cast<double>(i);
      done = true;
    } else if (auto ru = std::from_chars(b, e, u); ru.ec == std::errc() && ru.ptr == e) {
      d = static_cast<double>(u);
      done = true;
    }
  }
  if (!done) {
    auto r = std::from_chars(b, e, d);
    if (r.ec != std::errc() || r.ptr != e) return Fail();
  }
  auto f = static_cast<float>(d);
  if (std::isinf(f)) return Fail();
  out = f;
  return true;
}

bool JsonScanner::longString(std::string_view& out, std::string& buf) {
  // p_ is just past the opening quote.
  const char* start = p_;
  bool plain = true;
  while (p_ < end_) {
    if (end_ - p_ >= 16) {
      int at = base::FirstSpecialOrHigh16(p_);
      p_ += at;
      if (at == 16) continue;
    } else if (end_ - p_ >= 8) {
      uint64_t w = base::LoadWord(p_);
      uint64_t special = base::AnyJSONSpecial(w) | base::AnyHighByte(w);
      if (special == 0) {
        p_ += 8;
        continue;
      }
      p_ += base::FirstFlagged(special);
    }
    auto c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      out = std::string_view(start, static_cast<std::size_t>(p_ - start));
      ++p_;
      plain_ = plain;
      return true;
    }
    if (c == '\\') {
      plain_ = false;
      return escaped(start, out, buf);
    }
    if (c < 0x20) return Fail();
    if (c >= 0x80) plain = false;
    ++p_;
  }
  return Fail();
}

bool JsonScanner::escaped(const char* start, std::string_view& out, std::string& buf) {
  buf.assign(start, static_cast<std::size_t>(p_ - start));
  while (p_ < end_) {
    auto c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      ++p_;
      out = buf;
      return true;
    }
    if (c < 0x20) return Fail();
    if (c != '\\') {
      buf += *p_++;
      continue;
    }
    if (++p_ >= end_) return Fail();
    char e = *p_++;
    switch (e) {
      case '"':
      case '\\':
      case '/':
        buf += e;
        break;
      case 'b':
        buf += '\b';
        break;
      case 'f':
        buf += '\f';
        break;
      case 'n':
        buf += '\n';
        break;
      case 'r':
        buf += '\r';
        break;
      case 't':
        buf += '\t';
        break;
      case 'u': {
        auto unit = [&](char32_t& v) {
          if (end_ - p_ < 4) return false;
          v = 0;
          for (int k = 0; k < 4; ++k) {
            int h = hexDigit(p_[k]);
            if (h < 0) return false;
            v = (v << 4) | static_cast<char32_t>(h);
          }
          p_ += 4;
          return true;
        };
        char32_t r = 0;
        if (!unit(r)) return Fail();
        // A surrogate that is not half of a pair, which the tree reads as U+FFFD, is left to it.
        if (r >= 0xDC00 && r <= 0xDFFF) return Fail();
        if (r >= 0xD800 && r <= 0xDBFF) {
          char32_t low = 0;
          if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return Fail();
          p_ += 2;
          if (!unit(low) || low < 0xDC00 || low > 0xDFFF) return Fail();
          r = 0x10000 + ((r - 0xD800) << 10) + (low - 0xDC00);
        }
        base::AppendRune(buf, r);
        break;
      }
      default:
        return Fail();
    }
  }
  return Fail();
}

bool JsonScanner::Text(std::string& out) {
  space();
  if (p_ >= end_ || *p_ != '"') return Fail();
  ++p_;
  std::string_view v;
  if (!string(v, text_)) return false;
  out.assign(v.data(), v.size());
  return true;
}

bool JsonScanner::BeginObject() {
  space();
  if (p_ >= end_ || *p_ != '{') return Fail();
  ++p_;
  return true;
}

bool JsonScanner::nextMember(std::string_view& key, bool& first) {
  if (failed_) return false;
  space();
  if (p_ >= end_) return Fail();
  if (*p_ == '}') {
    ++p_;
    return false;
  }
  if (!first) {
    if (*p_ != ',') return Fail();
    ++p_;
    space();
  }
  first = false;
  if (p_ >= end_ || *p_ != '"') return Fail();
  ++p_;
  if (!string(key, key_)) return false;
  space();
  if (p_ >= end_ || *p_ != ':') return Fail();
  ++p_;
  return true;
}

bool JsonScanner::BeginArray() {
  space();
  if (p_ >= end_ || *p_ != '[') return Fail();
  ++p_;
  return true;
}

bool JsonScanner::NextElement(bool& first) {
  if (failed_) return false;
  space();
  if (p_ >= end_) return Fail();
  if (*p_ == ']') {
    ++p_;
    return false;
  }
  if (!first) {
    if (*p_ != ',') return Fail();
    ++p_;
  }
  first = false;
  return true;
}

bool JsonScanner::skip(int depth) {
  if (depth > kMaxSkipDepth) return Fail();
  space();
  if (p_ >= end_) return Fail();
  switch (*p_) {
    case '{': {
      ++p_;
      bool first = true;
      std::string_view key;
      while (NextMember(key, first)) {
        if (!skip(depth + 1)) return false;
      }
      return !failed_;
    }
    case '[': {
      ++p_;
      bool first = true;
      while (NextElement(first)) {
        if (!skip(depth + 1)) return false;
      }
      return !failed_;
    }
    case '"': {
      ++p_;
      std::string_view v;
      return string(v, text_);
    }
    case 't':
    case 'f': {
      bool b = false;
      return Bool(b);
    }
    case 'n':
      return Null() || Fail();
    default: {
      std::string_view t;
      bool integer = false;
      if (!number(t, integer)) return false;
      return withinDouble(t, integer) || Fail();
    }
  }
}

bool JsonScanner::Skip() { return skip(0); }

bool JsonScanner::End() {
  if (failed_) return false;
  space();
  return p_ == end_ || Fail();
}

}  // namespace vyr::api
