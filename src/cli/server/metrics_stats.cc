#include "cli/server/metrics_stats.h"

#include <fmt/format.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

#include "vyr/base/duration.h"
#include "vyr/base/errors.h"
#include "vyr/base/strings.h"

namespace vyr::cli {

base::Result<base::Time> parseTimeFlag(std::string_view flag, std::string_view value,
                                       const base::Time& now, const base::Time& def) {
  if (value.empty()) return def;
  base::Result<base::Duration> d = base::ParseDuration(value);
  if (d.ok()) {
    // The most negative duration has no positive counterpart: step back by one
    // nanosecond less, then the last one.
    if (*d == base::Duration::min()) {
      return now.Add(base::Duration::max()).Add(base::Duration(1));
    }
    return now.Add(-*d);
  }
  base::Result<base::Time> t = base::Time::Parse(value);
  if (t.ok()) return *t;
  return base::usageErrorf(
      "invalid --{} {}: use RFC 3339 (2026-10-09T08:00:00Z) or a duration (1h)", flag,
      base::Quote(value));
}

namespace {

bool isAsciiDigit(char ch) { return ch >= '0' && ch <= '9'; }

// Reads a whole text as a double: an optional sign, then decimal digits with an optional
// fraction and exponent, or "inf", "infinity" or "nan" in any case. A number beyond the
// double range is refused; one too small to represent reads as zero or a subnormal.
bool parseNumberText(const std::string& text, double* out) {
  std::string_view s = text;
  std::string_view body = s;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (base::EqualFold(body, "inf") || base::EqualFold(body, "infinity")) {
    *out = negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
    return true;
  }
  if (base::EqualFold(body, "nan")) {
    *out = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  // Only the plain decimal form goes to the C library, which would also take hexadecimal
  // numbers, leading blanks and "nan(...)".
  std::size_t i = 0;
  std::size_t digits = 0;
  while (i < body.size() && isAsciiDigit(body[i])) ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && isAsciiDigit(body[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t expDigits = 0;
    while (i < body.size() && isAsciiDigit(body[i])) ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  if (i != body.size()) return false;
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return false;
  if (errno == ERANGE && std::isinf(v)) return false;
  *out = v;
  return true;
}

}  // namespace

bool sampleValue(const nlohmann::json& v, double* out) {
  if (v.is_number_integer() && v.is_number_unsigned()) {
    *out = static_cast<double>(v.get<uint64_t>());
    return true;
  }
  if (v.is_number_integer()) {
    *out = static_cast<double>(v.get<int64_t>());
    return true;
  }
  if (v.is_number_float()) {
    *out = v.get<double>();
    return true;
  }
  if (v.is_string()) return parseNumberText(v.get_ref<const std::string&>(), out);
  return false;
}

metricStats summarizeSeries(std::string name, const api::List<api::List<api::FreeValue>>& samples) {
  metricStats st;
  st.Name = std::move(name);
  double sum = 0;
  for (const auto& sample : samples) {
    if (sample.size() < 2) continue;
    double v = 0;
    if (!sampleValue(*sample[1], &v)) continue;
    if (st.Points == 0) {
      st.Min = v;
      st.Max = v;
    } else {
      // Written out so that a NaN on either side wins (std::min and std::max would keep
      // whichever operand comes first).
      if (!std::isnan(st.Min) && (std::isnan(v) || v < st.Min)) st.Min = v;
      if (!std::isnan(st.Max) && (std::isnan(v) || v > st.Max)) st.Max = v;
    }
    sum += v;
    st.Last = v;
    ++st.Points;
  }
  if (st.Points > 0) st.Avg = sum / static_cast<double>(st.Points);
  return st;
}

std::string fixed2(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  return fmt::format("{:.2f}", v);
}

}  // namespace vyr::cli
