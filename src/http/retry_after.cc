// The wait that a rate-limited reply asks for: Retry-After in seconds or as an HTTP date.
#include <array>
#include <cstdint>
#include <optional>

#include "vyr/base/strings.h"
#include "vyr/http/http_doer.h"

namespace vyr::http {

namespace {

using std::chrono::seconds;
using SysTime = std::chrono::system_clock::time_point;
using SysSeconds = std::chrono::sys_seconds;

// The layout element "Mon" matches the first three letters of a name and "Monday" matches the
// whole name; the day read is consumed but never checked against the date.
constexpr std::array<std::string_view, 7> kDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                   "Thursday", "Friday", "Saturday"};
// A month's index plus one is its number: "Mar" is index 2, month 3.
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a date against a layout made of the elements below and literal characters:
//   Mon (day abbreviation)  Monday (day name)  02 (two-digit day)  _2 (day, blank-padded)
//   Jan (month abbreviation)  2006 (year)  06 (two-digit year)  15 (hour, one or two digits)
//   04 (minutes)  05 (seconds)  MST (a zone abbreviation, read as UTC)
class DateReader {
 public:
  explicit DateReader(std::string_view text) : s_(text) {}

  // Each layout position tries the elements in order, else needs the same literal character.
  // Unread fields stay zero. s_ is consumed as it goes, so each layout needs a fresh reader.
  std::optional<SysSeconds> Read(std::string_view layout) {
    // "Monday" must come before "Mon", or "Mon" would match and "day" would be read as literal
    // text.
    static constexpr std::array<std::string_view, 11> kElems = {
        "Monday", "Mon", "Jan", "2006", "MST", "02", "_2", "06", "15", "04", "05"};
    int year = 0, month = 0, day = 0, hour = 0, min = 0, sec = 0;
    while (!layout.empty()) {
      std::string_view elem;
      for (auto e : kElems) {
        if (layout.substr(0, e.size()) == e) {
          elem = e;
          break;
        }
      }
      if (elem.empty()) {
        if (s_.empty() || s_[0] != layout[0]) return std::nullopt;
        s_.remove_prefix(1);
        layout.remove_prefix(1);
        continue;
      }
      layout.remove_prefix(elem.size());
      bool ok = true;
      if (elem == "Monday") {
        ok = name(kDays, 0);
      } else if (elem == "Mon") {
        ok = name(kDays, 3);
      } else if (elem == "Jan") {
        month = nameIndex(kMonths) + 1;
        ok = month > 0;
      } else if (elem == "2006") {
        ok = number(4, 4, year);
      } else if (elem == "06") {
        ok = number(2, 2, year);
        // Two-digit years pivot at 69: "94" gives 1994 and "05" gives 2005.
        year += year >= 69 ? 1900 : 2000;
      } else if (elem == "02") {
        ok = number(2, 2, day);
      } else if (elem == "_2") {
        // Reads " 6" as 6 and "16" as 16.
        if (!s_.empty() && s_[0] == ' ') s_.remove_prefix(1);
        ok = number(1, 2, day);
      } else if (elem == "15") {
        ok = number(1, 2, hour) && hour < 24;
      } else if (elem == "04") {
        ok = number(2, 2, min) && min < 60;
      } else if (elem == "05") {
        ok = number(2, 2, sec) && sec < 60;
      } else if (elem == "MST") {
        ok = zone();
      }
      if (!ok) return std::nullopt;
    }
    // Text left over after the layout means this layout does not fit.
    if (!s_.empty()) return std::nullopt;
    using namespace std::chrono;
    year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                       std::chrono::day{static_cast<unsigned>(day)}};
    // ok() rejects impossible dates such as 31 Apr, and a month left at 0.
    if (day < 1 || !ymd.ok()) return std::nullopt;
    return sys_days(ymd) + hours(hour) + minutes(min) + seconds(sec);
  }

 private:
  // Digits are taken greedily up to maxDigits. Too few leaves s_ untouched; with (1,2), "7:" gives
  // 7 and stops at the colon.
  bool number(std::size_t minDigits, std::size_t maxDigits, int& out) {
    std::size_t n = 0;
    out = 0;
    while (n < maxDigits && n < s_.size() && isDigit(s_[n])) out = out * 10 + (s_[n++] - '0');
    if (n < minDigits) return false;
    s_.remove_prefix(n);
    return true;
  }

  template <std::size_t N>
  int nameIndex(const std::array<std::string_view, N>& names, std::size_t len = 3) {
    for (std::size_t i = 0; i < N; ++i) {
      std::string_view want = len ? names[i].substr(0, len) : names[i];
      if (s_.size() >= want.size() && base::EqualFold(s_.substr(0, want.size()), want)) {
        s_.remove_prefix(want.size());
        return static_cast<int>(i);
      }
    }
    return -1;
  }

  template <std::size_t N>
  bool name(const std::array<std::string_view, N>& names, std::size_t len) {
    return nameIndex(names, len) >= 0;
  }

  // Three to five upper-case letters; the offset is taken as zero.
  bool zone() {
    std::size_t n = 0;
    while (n < s_.size() && n < 5 && s_[n] >= 'A' && s_[n] <= 'Z') ++n;
    if (n < 3) return false;
    s_.remove_prefix(n);
    return true;
  }

  std::string_view s_;
};

// The layouts are tried in order, and the first that reads the whole text is the result.
std::optional<SysSeconds> parseHTTPDate(std::string_view text) {
  for (std::string_view layout : {"Mon, 02 Jan 2006 15:04:05 GMT", "Monday, 02-Jan-06 15:04:05 MST",
                                  "Mon Jan _2 15:04:05 2006"}) {
    if (auto t = DateReader(text).Read(layout)) return t;
  }
  return std::nullopt;
}

// A decimal integer with an optional sign that fits 64 bits.
std::optional<int64_t> parseInt(std::string_view s) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  // The negative limit is one larger, so that INT64_MIN itself is accepted.
  uint64_t limit = neg ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t v = 0;
  for (char c : s) {
    if (!isDigit(c)) return std::nullopt;
    auto d = static_cast<uint64_t>(c - '0');
    // Rejects before overflowing: v*10+d stays within limit exactly when v is at most
    // (limit-d)/10.
    if (v > (limit - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  // Negating in unsigned arithmetic lets 2^63 become INT64_MIN without signed overflow.
  return neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
}

}  // namespace

// The result always lies between 1 and 60 seconds. "120" gives 60s, "0" and unreadable values give
// 1s, and a date 30s ahead gives about 30s.
base::Duration retryAfter(std::string_view value, SysTime now) {
  constexpr base::Duration kMin = seconds(1), kMax = seconds(60);
  base::Duration wait = kMin;
  // A negative number fails here and then fails as a date, so it waits the minimum.
  if (auto n = parseInt(base::TrimSpace(value)); n && *n >= 0) {
    wait = *n > 60 ? kMax : base::Duration(seconds(*n));
  } else if (auto t = parseHTTPDate(value)) {
    // Whole seconds first: a date centuries away does not fit a count of nanoseconds.
    auto ahead = *t - std::chrono::floor<seconds>(now);
    // Against the floored now, ahead can overstate the exact wait by under a second. So beyond 61s
    // the exact wait is surely over 60s, and what remains fits a nanosecond count.
    if (ahead > seconds(61)) return kMax;  // compared in seconds: no overflow
    // A date already past waits the minimum.
    if (ahead < seconds(0)) return kMin;
    wait = std::chrono::duration_cast<base::Duration>(*t - now);
  }
  if (wait < kMin) return kMin;
  if (wait > kMax) return kMax;
  return wait;
}

}  // namespace vyr::http
