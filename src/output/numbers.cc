#include "vyr/output/numbers.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace vyr::output {

namespace {

// The shortest round-trip digits of a number and its decimal exponent: the value is
// 0.d1d2d3... times ten to the power of point (so "1.5e-07" has digits 15, point -6).
struct Digits {
  bool negative = false;
  char digits[32];
  int count = 0;
  int point = 0;
};

template <class F>
Digits shortestDigits(F v) {
  Digits d;
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const char* p = buf;
  if (*p == '-') {
    d.negative = true;
    ++p;
  }
  // Mantissa: one digit, optionally "." and further digits, then "e", sign, exponent.
  for (; p < r.ptr && *p != 'e'; ++p) {
    if (*p != '.') d.digits[d.count++] = *p;
  }
  int exp = 0;
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), r.ptr, exp);
  d.point = exp + 1;
  return d;
}

// Plain decimal notation from digits.
void appendPlain(std::string& out, const Digits& d) {
  if (d.negative) out += '-';
  if (d.point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-d.point), '0');
    out.append(d.digits, static_cast<std::size_t>(d.count));
  } else if (d.point >= d.count) {
    out.append(d.digits, static_cast<std::size_t>(d.count));
    out.append(static_cast<std::size_t>(d.point - d.count), '0');
  } else {
    out.append(d.digits, static_cast<std::size_t>(d.point));
    out += '.';
    out.append(d.digits + d.point, static_cast<std::size_t>(d.count - d.point));
  }
}

// Exponent notation with at least minExpDigits exponent digits.
void appendExponent(std::string& out, const Digits& d, int minExpDigits) {
  if (d.negative) out += '-';
  out += d.digits[0];
  if (d.count > 1) {
    out += '.';
    out.append(d.digits + 1, static_cast<std::size_t>(d.count - 1));
  }
  int exp = d.point - 1;
  out += 'e';
  out += exp < 0 ? '-' : '+';
  unsigned e = static_cast<unsigned>(std::abs(exp));
  char buf[8];
  auto r = std::to_chars(buf, buf + sizeof buf, e);
  for (int n = static_cast<int>(r.ptr - buf); n < minExpDigits; ++n) out += '0';
  out.append(buf, r.ptr);
}

// Whole numbers below 2^53 (2^24 for floats) in magnitude: every neighbour is a whole number
// too, so the
// shortest digits that read back are exactly the integer's digits.
template <class F>
bool appendWhole(std::string& out, F v, F limit) {
  if (!(v > -limit && v < limit) || v != std::trunc(v) || v == 0) return false;
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(v));
  out.append(buf, r.ptr);
  return true;
}

// The %g form of the shortest digits: exponent notation (two exponent digits at least) for
// exponents below -4 or from 6 up, plain notation between.
template <class F>
void appendShortestG(std::string& out, F v) {
  Digits d = shortestDigits(v);
  int exp = d.point - 1;
  if (exp < -4 || exp >= 6) {
    appendExponent(out, d, 2);
  } else {
    appendPlain(out, d);
  }
}

template <class F>
void appendJson(std::string& out, F v) {
  if (v == 0) {
    out += std::signbit(v) ? "-0" : "0";
    return;
  }
  // 2^53 for doubles, 2^24 for floats.
  if (appendWhole(out, v, static_cast<F>(sizeof(F) == 4 ? 16777216.0 : 9007199254740992.0))) return;
  F a = std::fabs(v);
  Digits d = shortestDigits(v);
  if (a < static_cast<F>(1e-6) || a >= static_cast<F>(1e21)) {
    appendExponent(out, d, 1);
  } else {
    appendPlain(out, d);
  }
}

}  // namespace

void AppendJsonDouble(std::string& out, double v) { appendJson(out, v); }

void AppendJsonFloat(std::string& out, float v) { appendJson(out, v); }

base::Error UnsupportedJsonNumber(double v) {
  const char* what = std::isnan(v) ? "NaN" : (v > 0 ? "+Inf" : "-Inf");
  return base::Errorf("json: unsupported value: {}", what);
}

void AppendYamlDouble(std::string& out, double v) {
  if (v == 0) {
    out += std::signbit(v) ? "-0" : "0";
    return;
  }
  if (appendWhole(out, v, 1e6)) return;
  appendShortestG(out, v);
}

std::string FormatG(float v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  std::string out;
  if (v == 0) return std::signbit(v) ? "-0" : "0";
  appendShortestG(out, v);
  return out;
}

}  // namespace vyr::output
