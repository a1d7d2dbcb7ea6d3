/*
 * Parses and formats signed nanosecond durations written as number and unit pairs such as "1h30m",
 * "-1.5s" or "300ms". ParseDuration sums the pairs as an unsigned magnitude of at most 2^63 and
 * applies the sign at the end, so the most negative int64 can be parsed. FormatDuration writes
 * values under one second in one unit (ns, microseconds or ms) and larger ones as hours, minutes
 * and seconds, with fraction zeros dropped.
 */
#include "vyr/base/duration.h"

#include <cstdint>

namespace vyr::base {

namespace {

constexpr uint64_t kNs = 1, kUs = 1000 * kNs, kMs = 1000 * kUs, kS = 1000 * kMs, kMin = 60 * kS,
                   kH = 60 * kMin;

bool digit(char c) { return c >= '0' && c <= '9'; }

// Reads leading digits into x; false on overflow.
bool leadingInt(std::string_view& s, uint64_t& x) {
  std::size_t i = 0;
  x = 0;
  for (; i < s.size() && digit(s[i]); ++i) {
    // The check comes before the multiplication so x * 10 cannot wrap. The 2^63 limit leaves room
    // for the magnitude of the most negative value.
    if (x > (UINT64_C(1) << 63) / 10) return false;
    x = x * 10 + static_cast<uint64_t>(s[i] - '0');
    if (x > (UINT64_C(1) << 63)) return false;
  }
  s.remove_prefix(i);
  return true;
}

// Reads leading fraction digits; digits beyond what fits are dropped.
void leadingFraction(std::string_view& s, uint64_t& x, double& scale) {
  std::size_t i = 0;
  x = 0;
  scale = 1;
  bool overflow = false;
  for (; i < s.size() && digit(s[i]); ++i) {
    // Once more digits cannot fit, the rest are still consumed but ignored, and scale stops
    // growing, so x / scale keeps the right value. ".5" gives x 5 and scale 10.
    if (overflow) continue;
    if (x > (UINT64_C(1) << 63) / 10) {
      overflow = true;
      continue;
    }
    uint64_t y = x * 10 + static_cast<uint64_t>(s[i] - '0');
    if (y > (UINT64_C(1) << 63)) {
      overflow = true;
      continue;
    }
    x = y;
    scale *= 10;
  }
  s.remove_prefix(i);
}

uint64_t unitOf(std::string_view u) {
  if (u == "ns") return kNs;
  if (u == "us" || u == "\xC2\xB5s" || u == "\xCE\xBCs") return kUs;
  if (u == "ms") return kMs;
  if (u == "s") return kS;
  if (u == "m") return kMin;
  if (u == "h") return kH;
  return 0;
}

}  // namespace

Result<Duration> ParseDuration(std::string_view s) {
  const Error invalid = NewError("invalid duration");
  uint64_t d = 0;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // A bare "0" (or "-0") needs no unit; "0s" goes through the loop like any other value.
  if (s == "0") return Duration(0);
  if (s.empty()) return invalid;
  while (!s.empty()) {
    // Each pair must start with a digit or ".", so a leading unit, as in "s", is rejected.
    if (!(s[0] == '.' || digit(s[0]))) return invalid;
    std::size_t before = s.size();
    uint64_t v;
    if (!leadingInt(s, v)) return invalid;
    bool pre = before != s.size();
    uint64_t f = 0;
    double scale = 1;
    bool post = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      std::size_t b = s.size();
      leadingFraction(s, f, scale);
      post = b != s.size();
    }
    // Both "1." and ".5" are accepted, but a "." with no digits on either side is not.
    if (!pre && !post) return invalid;
    std::size_t i = 0;
    while (i < s.size() && s[i] != '.' && !digit(s[i])) ++i;
    // The unit is the run of characters up to the next digit or ".", so "1s2" ends with a number
    // that has no unit and fails here.
    if (i == 0) return NewError("missing unit in duration");
    std::string_view u = s.substr(0, i);
    s.remove_prefix(i);
    uint64_t unit = unitOf(u);
    if (unit == 0) return NewError("unknown unit \"" + std::string(u) + "\" in duration");
    if (v > (UINT64_C(1) << 63) / unit) return invalid;
    v *= unit;
    if (f > 0) {
      // For "1.5h", v is the 3.6e12 ns of one hour, and f 5 at scale 10 adds 5 * 3.6e11 = 1.8e12,
      // which gives 5.4e12 ns. The sum is made in double and truncated.
      v += static_cast<uint64_t>(static_cast<double>(f) * (static_cast<double>(unit) / scale));
      if (v > (UINT64_C(1) << 63)) return invalid;
    }
    d += v;
    if (d > (UINT64_C(1) << 63)) return invalid;
  }
  // For d equal to 2^63, 0 - d wraps back to 2^63 and the cast gives the most negative int64; a
  // positive value stops at 2^63 - 1.
  if (neg) return Duration(static_cast<int64_t>(0 - d));
  if (d > (UINT64_C(1) << 63) - 1) return invalid;
  return Duration(static_cast<int64_t>(d));
}

namespace {

// Writes v / 10^prec with the fraction's trailing zeros (and a bare ".") left out.
std::string fracText(uint64_t& v, int prec) {
  std::string digits;
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    uint64_t dgt = v % 10;
    print = print || dgt != 0;
    if (print) digits.insert(digits.begin(), static_cast<char>('0' + dgt));
    v /= 10;
  }
  if (print) digits.insert(digits.begin(), '.');
  return digits;
}

}  // namespace

// Negative values are made positive as unsigned, which also covers the most negative int64. For
// 5.4e12 ns, fracText leaves 5400 seconds and an empty fraction, which gives "0s", then "30m0s",
// then "1h30m0s".
std::string FormatDuration(Duration dur) {
  int64_t n = dur.count();
  if (n == 0) return "0s";
  bool neg = n < 0;
  uint64_t u = neg ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  std::string out;
  if (u < kS) {
    int prec;
    std::string unit;
    if (u < kUs) {
      prec = 0, unit = "ns";
    } else if (u < kMs) {
      prec = 3, unit = "\xC2\xB5s";
    } else {
      prec = 6, unit = "ms";
    }
    std::string frac = fracText(u, prec);
    out = std::to_string(u) + frac + unit;
  } else {
    std::string frac = fracText(u, 9);
    uint64_t secs = u % 60;
    u /= 60;
    out = std::to_string(secs) + frac + "s";
    if (u > 0) {
      out = std::to_string(u % 60) + "m" + out;
      u /= 60;
      if (u > 0) out = std::to_string(u) + "h" + out;
    }
  }
  return neg ? "-" + out : out;
}

}  // namespace vyr::base
