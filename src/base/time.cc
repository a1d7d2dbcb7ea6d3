/*
 * Converts between Unix seconds and proleptic Gregorian dates, and parses and formats RFC 3339
 * date-times. A Time holds UTC seconds, nanoseconds that FromUnix keeps in [0, 1e9), and a UTC
 * offset. The offset only shifts what Year and Format show: both add it before splitting into
 * days. Parse builds local seconds and subtracts the offset. ParsesInUsualForm is a quick check of
 * the 20-byte Z form. Sub saturates instead of overflowing.
 */
#include "vyr/base/time.h"

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <cstring>
#include <limits>

namespace vyr::base {

// Howard Hinnant's civil calendar algorithms.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years start in March here: January and February count as months 11 and 12 of the year before,
  // so a leap day falls at the end of a year. Traced for 1970-01-01: y=1969, era=4, yoe=369,
  // doy=306, doe=135080, result 0.
  y -= m <= 2;
  // Floors the division for negative years, e.g. y=-1 gives era -1, not 0.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
  // Moves day 0 from 1970-01-01 to 0000-03-01, the start of an era.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

namespace {

int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  // Rounds toward negative infinity: floorDiv(-1, 1000000000) is -1 where plain division gives 0.
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

bool isLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned daysIn(int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// Reads exactly n digits at s[*i].
bool digits(std::string_view s, std::size_t* i, int n, int* out) {
  int v = 0;
  for (int k = 0; k < n; ++k) {
    if (*i >= s.size() || s[*i] < '0' || s[*i] > '9') return false;
    v = v * 10 + (s[*i] - '0');
    ++*i;
  }
  *out = v;
  return true;
}

bool expect(std::string_view s, std::size_t* i, char c) {
  if (*i >= s.size() || s[*i] != c) return false;
  ++*i;
  return true;
}

}  // namespace

Time Time::FromUnix(int64_t sec, int64_t nsec, int32_t offsetSeconds) {
  Time t;
  // Borrows whole seconds so nsec ends in [0, 1e9): sec=5, nsec=-1 becomes sec=4, nsec=999999999.
  sec += floorDiv(nsec, 1000000000);
  nsec -= floorDiv(nsec, 1000000000) * 1000000000;
  t.sec_ = sec;
  t.nsec_ = static_cast<int32_t>(nsec);
  t.offset_ = offsetSeconds;
  return t;
}

Time Time::Now() { return FromSystem(std::chrono::system_clock::now()); }

Time Time::FromSystem(std::chrono::system_clock::time_point tp) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(tp.time_since_epoch()).count();
  // The whole count goes in as nanoseconds, and FromUnix's normalization splits it into seconds.
  return FromUnix(0, ns);
}

Result<Time> Time::Parse(std::string_view s) {
  auto bad = [&]() {
    return Errorf("parsing time \"{}\": not an RFC 3339 date-time", std::string(s));
  };
  std::size_t i = 0;
  int year, month, day, hour, minute, second;
  if (!digits(s, &i, 4, &year) || !expect(s, &i, '-') || !digits(s, &i, 2, &month) ||
      !expect(s, &i, '-') || !digits(s, &i, 2, &day)) {
    return bad();
  }
  // RFC 3339 allows lowercase t and z, so both cases are accepted.
  if (i >= s.size() || (s[i] != 'T' && s[i] != 't')) return bad();
  ++i;
  if (!digits(s, &i, 2, &hour) || !expect(s, &i, ':') || !digits(s, &i, 2, &minute) ||
      !expect(s, &i, ':') || !digits(s, &i, 2, &second)) {
    return bad();
  }
  int64_t nsec = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    int n = 0;
    std::size_t start = i;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      // Digits past the ninth are consumed but dropped, which truncates rather than rounds. ".5"
      // leaves n=1, nsec=5, and the padding loop then makes it 500000000.
      if (n < 9) {
        nsec = nsec * 10 + (s[i] - '0');
        ++n;
      }
    }
    // A dot with no digits after it is rejected.
    if (i == start) return bad();
    for (; n < 9; ++n) nsec *= 10;
  }
  int32_t offset = 0;
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
    ++i;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    bool neg = s[i] == '-';
    ++i;
    int oh, om;
    if (!digits(s, &i, 2, &oh) || !expect(s, &i, ':') || !digits(s, &i, 2, &om)) return bad();
    if (oh > 23 || om > 59) return bad();
    offset = (oh * 3600 + om * 60) * (neg ? -1 : 1);
  } else {
    return bad();
  }
  // Any byte left after the offset makes the whole text invalid.
  if (i != s.size()) return bad();
  // Ranges are checked only after the syntax passed. daysIn takes the year, so February 29 is
  // accepted only in leap years, and a leap second of 60 is rejected.
  if (month < 1 || month > 12 || day < 1 ||
      static_cast<unsigned>(day) > daysIn(year, static_cast<unsigned>(month)) || hour > 23 ||
      minute > 59 || second > 59) {
    return Errorf("parsing time \"{}\": value out of range", std::string(s));
  }
  int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  int64_t local = days * 86400 + hour * 3600 + minute * 60 + second;
  // "2024-01-01T01:00:00+01:00" gives local = days*86400 + 3600 and offset 3600, so the stored
  // seconds are midnight UTC.
  return FromUnix(local - offset, nsec, offset);
}

bool Time::ParsesInUsualForm(std::string_view s) {
  // Only the exact shape YYYY-MM-DDTHH:MM:SSZ qualifies; a fraction, a numeric offset or a
  // lowercase letter sends the text to Parse.
  if (s.size() != 20 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' ||
      s[16] != ':' || s[19] != 'Z') {
    return false;
  }
  // The other places are digits, each number in the range Parse takes. Every digit is read
  // and tested at once, without a branch per byte: a list checks a time in every record.
  unsigned bad = 0;
  auto dig = [&](std::size_t at) {
    // Unsigned subtraction wraps bytes below '0' to huge values, so the single d > 9 test catches
    // bytes on both sides of the digits.
    unsigned d = static_cast<unsigned>(static_cast<unsigned char>(s[at])) - '0';
    bad |= static_cast<unsigned>(d > 9);
    return d;
  };
  auto two = [&](std::size_t at) { return dig(at) * 10 + dig(at + 1); };
  const unsigned year = two(0) * 100 + two(2), month = two(5), day = two(8), hour = two(11),
                 minute = two(14), second = two(17);
  return bad == 0 && month >= 1 && month <= 12 && day >= 1 && day <= daysIn(year, month) &&
         hour <= 23 && minute <= 59 && second <= 59;
}

int64_t Time::Year() const {
  int64_t local = sec_ + offset_;
  int64_t y;
  unsigned m, d;
  // Floor division puts a time before 1970 on its earlier day: local=-1 is day -1.
  CivilFromDays(floorDiv(local, 86400), &y, &m, &d);
  return y;
}

namespace {

// Writes v (not from 0 to 99) as "{:02d}" writes it, at p, and moves p past it.
[[gnu::noinline]] void putWide(char*& p, int64_t v) { p = std::to_chars(p, p + 24, v).ptr; }

// Writes v as at least two digits at p and moves p past them.
inline void put2(char*& p, int64_t v) {
  if (v < 0 || v > 99) return putWide(p, v);
  p[0] = static_cast<char>('0' + v / 10);
  p[1] = static_cast<char>('0' + v % 10);
  p += 2;
}

}  // namespace

std::string Time::Format() const {
  int64_t local = sec_ + offset_;
  int64_t days = floorDiv(local, 86400);
  // Because days is floored, rem always lies in [0, 86400), even before 1970.
  int64_t rem = local - days * 86400;
  int64_t y;
  unsigned m, d;
  CivilFromDays(days, &y, &m, &d);
  // Written into a buffer first: a list formats a time for every record. The longest text is
  // a year of twelve digits and a sign, the fraction and an offset of six hour digits.
  char buf[80];
  char* p = buf;
  // Years 0 to 9999 are written as two two-digit halves: 2024 as "20" "24", 987 as "09" "87".
  if (y >= 0 && y <= 9999) {
    put2(p, y / 100);
    put2(p, y % 100);
  } else {
    // Other years get a sign and at least four digits: -5 as "-0005", 12345 as "12345".
    std::string year = y < 0 ? fmt::format("-{:04d}", -y) : fmt::format("{:04d}", y);
    std::memcpy(p, year.data(), year.size());
    p += year.size();
  }
  *p++ = '-';
  put2(p, m);
  *p++ = '-';
  put2(p, d);
  *p++ = 'T';
  put2(p, rem / 3600);
  *p++ = ':';
  put2(p, rem / 60 % 60);
  *p++ = ':';
  put2(p, rem % 60);
  if (nsec_ != 0) {
    char frac[10];
    int32_t ns = nsec_;
    // Fills nine digits from the right, then drops trailing zeros: 500000000 prints ".5". Since
    // nsec_ is non-zero, at least one digit stays.
    for (int k = 8; k >= 0; --k, ns /= 10) frac[k] = static_cast<char>('0' + ns % 10);
    std::size_t len = 9;
    while (frac[len - 1] == '0') --len;
    *p++ = '.';
    std::memcpy(p, frac, len);
    p += len;
  }
  if (offset_ == 0) {
    *p++ = 'Z';
  } else {
    // The offset is written as hours and minutes; any leftover seconds in it are not shown.
    int32_t o = offset_ < 0 ? -offset_ : offset_;
    *p++ = offset_ < 0 ? '-' : '+';
    put2(p, o / 3600);
    *p++ = ':';
    put2(p, o / 60 % 60);
  }
  return std::string(buf, static_cast<std::size_t>(p - buf));
}

Duration Time::Sub(const Time& u) const {
  using Limits = std::numeric_limits<int64_t>;
  int64_t secs;
  int64_t ns;
  // Any overflow in the seconds difference, its scaling or the nanosecond sum saturates to the
  // largest or smallest Duration, chosen by which time is earlier.
  if (__builtin_sub_overflow(sec_, u.sec_, &secs) ||
      __builtin_mul_overflow(secs, int64_t{1000000000}, &ns) ||
      __builtin_add_overflow(ns, int64_t{nsec_ - u.nsec_}, &ns)) {
    return Duration(u.Before(*this) ? Limits::max() : Limits::min());
  }
  return Duration(ns);
}

Time Time::Add(Duration d) const {
  int64_t n = d.count();
  // For a negative d, n % 1000000000 is negative, and FromUnix borrows the second: nsec_=0 minus 1
  // ns becomes the previous second plus 999999999.
  Time t = FromUnix(sec_ + n / 1000000000, nsec_ + n % 1000000000, offset_);
  return t;
}

}  // namespace vyr::base
