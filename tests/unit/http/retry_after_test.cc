#include <gtest/gtest.h>

#include "vyr/base/duration.h"
#include "vyr/http/http_doer.h"

namespace vyr::http {
namespace {

using namespace std::chrono;

TEST(RetryAfter, SecondsAndDates) {
  // 2024-01-01 (a Monday) 12:00:00 UTC.
  const system_clock::time_point now = sys_days(year{2024} / January / 1) + hours(12);
  struct Case {
    std::string value;
    milliseconds want;
  } cases[] = {
      {"2", 2s},
      {" 2 ", 2s},
      {"+3", 3s},
      {"0", 1s},
      {"-0", 1s},
      {"-5", 1s},
      {"60", 60s},
      {"61", 60s},
      {"120", 60s},
      {"10000000000", 60s},
      {"9223372036854775807", 60s},
      {"9223372036854775808", 1s},  // does not fit: neither a number nor a date
      {"", 1s},
      {"soon", 1s},
      {"1.5", 1s},
      {"Mon, 01 Jan 2024 12:00:05 GMT", 5s},
      {"Monday, 01-Jan-24 12:00:30 GMT", 30s},
      {"Mon Jan  1 12:00:10 2024", 10s},
      {"Mon Jan 01 12:00:10 2024", 10s},
      {"Mon, 01 Jan 2024 11:00:00 GMT", 1s},  // in the past
      {"Mon, 01 Jan 2024 12:00:00 GMT", 1s},
      {"Tue, 02 Jan 2024 12:00:00 GMT", 60s},
      {"Fri, 31 Dec 9999 23:59:59 GMT", 60s},
      {"Mon, 32 Jan 2024 12:00:05 GMT", 1s},
      {"Mon, 30 Feb 2024 12:00:05 GMT", 1s},
      {"Mon, 01 Jan 2024 24:00:05 GMT", 1s},
      {"Mon, 01 Jan 2024 12:00:05 UTC", 1s},  // the first form names GMT only
      {" Mon, 01 Jan 2024 12:00:05 GMT", 1s},
      {"Mon, 01 Jan 2024 12:00:05 GMT x", 1s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(retryAfter(c.value, now), c.want);
  }
}

TEST(RetryAfter, DateKeepsItsFraction) {
  const system_clock::time_point now = sys_days(year{2024} / January / 1) + hours(12) + 1880us;
  base::Duration d = retryAfter("Mon, 01 Jan 2024 12:00:05 GMT", now);
  EXPECT_EQ(base::FormatDuration(d), "4.99812s");
}

}  // namespace
}  // namespace vyr::http
