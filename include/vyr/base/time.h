// Points in time as the API sends them: RFC 3339 text with the offset it carries.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "vyr/base/context.h"
#include "vyr/base/error.h"

namespace vyr::base {

class Time {
 public:
  // The zero time, 0001-01-01T00:00:00Z: a time that was never set.
  Time() = default;

  // The instant sec seconds and nsec nanoseconds after 1970-01-01T00:00:00Z, shown at the
  // given offset east of UTC (nsec is normalised into [0, 1e9)).
  static Time FromUnix(int64_t sec, int64_t nsec = 0, int32_t offsetSeconds = 0);
  // The system clock, at offset zero.
  static Time Now();
  static Time FromSystem(std::chrono::system_clock::time_point tp);
  // Any RFC 3339 date-time ("T" or "t", "Z", "z" or an offset, fractional seconds of any
  // length; digits past nanoseconds are cut off).
  static Result<Time> Parse(std::string_view text);
  // Whether text is what Parse reads in the form most times come in, whole seconds at zero
  // offset written with "T" and "Z" ("2024-02-02T01:01:07Z"): the test that the text is such
  // a time, without making one.
  static bool ParsesInUsualForm(std::string_view text);

  bool IsZero() const { return sec_ == kZeroUnix && nsec_ == 0; }
  int64_t Unix() const { return sec_; }
  int32_t Offset() const { return offset_; }
  // The year at the time's own offset.
  int64_t Year() const;

  // RFC 3339 at the time's offset ("Z" for zero), fractional seconds only when not zero,
  // trailing zeros removed.
  std::string Format() const;

  // t - u in nanoseconds, saturated at the limits of Duration.
  Duration Sub(const Time& u) const;
  Time Add(Duration d) const;

  // Same instant, whatever the offsets.
  bool operator==(const Time& o) const { return sec_ == o.sec_ && nsec_ == o.nsec_; }
  bool Before(const Time& o) const { return sec_ < o.sec_ || (sec_ == o.sec_ && nsec_ < o.nsec_); }

  static constexpr int64_t kZeroUnix = -62135596800;

 private:
  int64_t sec_ = kZeroUnix;
  int32_t nsec_ = 0;
  int32_t offset_ = 0;
};

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d);
void CivilFromDays(int64_t days, int64_t* y, unsigned* m, unsigned* d);

}  // namespace vyr::base
