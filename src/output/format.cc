/*
 * Turns values into the short text forms a listing shows: label maps as "key=value" joined by ",
 * ", an elapsed time as one whole unit, a moment as local time with its zone and age, byte counts
 * in binary units, and id lists joined by ", ". Each SystemTime overload converts to base::Time
 * and calls the base::Time form. Time builds on LocalTime and Age, and an empty optional gives an
 * empty string.
 */
#include "vyr/output/format.h"

#include <fmt/format.h>

#include <ctime>

namespace vyr::output {

std::string Labels(const LabelMap& m) {
  std::string out;
  for (const auto& [key, value] : m) {
    if (!out.empty()) out += ", ";
    out += key;
    out += '=';
    out += value;
  }
  return out;
}

std::string Labels(const std::optional<LabelMap>& m) { return m ? Labels(*m) : std::string(); }

std::string Age(const base::Time& t, const base::Time& now) {
  if (t.IsZero()) return "";
  // A time after now would give a negative span, so it is clamped and reads "0s".
  int64_t ns = now.Sub(t).count();
  if (ns < 0) ns = 0;
  constexpr int64_t kSecond = 1000000000;
  constexpr int64_t kMinute = 60 * kSecond;
  constexpr int64_t kHour = 60 * kMinute;
  constexpr int64_t kDay = 24 * kHour;
  constexpr int64_t kYear = 365 * kDay;
  // Every row of a list's table has an age: its digits without a format call.
  if (ns < kMinute) return std::to_string(ns / kSecond) + 's';
  if (ns < kHour) return std::to_string(ns / kMinute) + 'm';
  if (ns < kDay) return std::to_string(ns / kHour) + 'h';
  if (ns >= kYear) return std::to_string(ns / kYear) + 'y';
  return std::to_string(ns / kDay) + 'd';
}

std::string Age(const base::Time& t, SystemTime now) { return Age(t, base::Time::FromSystem(now)); }

std::tm LocalTime(const base::Time& t, std::string* zone) {
  std::time_t secs = static_cast<std::time_t>(t.Unix());
  std::tm tm{};
  std::string zone_;
  // When localtime_r fails, the fields come from UTC and the zone is named so.
  if (localtime_r(&secs, &tm) == nullptr) {
    gmtime_r(&secs, &tm);
    zone_ = "UTC";
  } else if (tm.tm_zone != nullptr && tm.tm_zone[0] != '\0') {
    zone_ = tm.tm_zone;
  } else {
    // With no zone name, the offset is written as sign, hours and minutes, so -19800 seconds
    // becomes "-0530".
    long off = tm.tm_gmtoff;
    char sign = off < 0 ? '-' : '+';
    if (off < 0) off = -off;
    zone_ = fmt::format("{}{:02d}{:02d}", sign, off / 3600, off / 60 % 60);
  }
  *zone = std::move(zone_);
  return tm;
}

std::string Time(const base::Time& t, const base::Time& now) {
  if (t.IsZero()) return "-";
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::string zone;
  std::tm tm = LocalTime(t, &zone);
  std::string when = fmt::format("{} {} {:>2} {:02d}:{:02d}:{:02d} {} {:04d}", kDays[tm.tm_wday],
                                 kMonths[tm.tm_mon], tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                                 zone, static_cast<long>(tm.tm_year) + 1900);
  return fmt::format("{} ({} ago)", when, Age(t, now));
}

std::string Time(const base::Time& t, SystemTime now) {
  return Time(t, base::Time::FromSystem(now));
}

std::string Bytes(int64_t n) {
  if (n < 1024) return fmt::format("{} B", n);
  static constexpr char kUnits[] = {'K', 'M', 'G', 'T', 'P', 'E'};
  int unit = 0;
  // q counts the whole 1024s left, and size follows as the divisor, for example 3 MiB gives unit 1
  // ('M') and size 1048576.
  int64_t q = n / 1024;
  double size = 1024;
  while (q >= 1024) {
    q /= 1024;
    ++unit;
    size *= 1024;
  }
  std::string num = fmt::format("{:.1f}", static_cast<double>(n) / size);
  // One decimal is kept, and a trailing ".0" is dropped, so 1536 gives "1.5 KiB" and 2048 gives "2
  // KiB".
  if (!num.empty() && num.back() == '0') num.pop_back();
  if (!num.empty() && num.back() == '.') num.pop_back();
  return fmt::format("{} {}iB", num, kUnits[unit]);
}

std::string i64(int64_t v) { return std::to_string(v); }

std::string joinIDs(const std::vector<int64_t>& ids) {
  std::string out;
  for (int64_t id : ids) {
    if (!out.empty()) out += ", ";
    out += fmt::format("{}", id);
  }
  return out;
}

std::string joinIDs(const std::optional<std::vector<int64_t>>& ids) {
  return ids ? joinIDs(*ids) : std::string();
}

}  // namespace vyr::output
