/*
 * Checks the output's text formatters: labels as key=value pairs, ages in their largest whole
 * unit, times in the local zone with their age, byte counts in binary units, integers and ID
 * lists, and floats in their shortest form. An absent optional or a zero time gives empty text, or
 * "-" from Time. The time zone cases set TZ through a fixture that restores it afterwards.
 */
#include "vyr/output/format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "support/result.h"
#include "vyr/output/numbers.h"

namespace vyr::output {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;

TEST(FormatTest, Labels) {
  EXPECT_EQ(Labels(LabelMap{}), "");
  EXPECT_EQ(Labels(std::optional<LabelMap>{}), "");
  EXPECT_EQ(Labels(LabelMap{{"env", "prod"}, {"app", "web"}}), "app=web, env=prod");
  // Keys come in byte order, so "B" precedes "a"; values are not quoted, giving "a==" for the
  // value "=" and "b=" for an empty one.
  EXPECT_EQ(Labels(LabelMap{{"b", ""}, {"B", "x y"}, {"a", "="}}), "B=x y, a==, b=");
}

TEST(FormatTest, Age) {
  base::Time now = base::Time::FromUnix(1700000000);
  struct Case {
    nanoseconds age;
    const char* out;
  };
  // Units truncate: 59.999999999 s is 59s and a second short of 365 days is 364d. A year counts
  // 365 days, so 729 days is still 1y; a negative age, a time in the future, shows 0s.
  const Case cases[] = {
      {seconds(0), "0s"},
      {seconds(59), "59s"},
      {nanoseconds(59999999999), "59s"},
      {seconds(60), "1m"},
      {minutes(59) + seconds(59), "59m"},
      {hours(1), "1h"},
      {hours(23) + minutes(59), "23h"},
      {hours(24), "1d"},
      {hours(24 * 364 + 23), "364d"},
      {hours(24 * 365) - seconds(1), "364d"},
      {hours(24 * 365), "1y"},
      {hours(24 * 729), "1y"},
      {hours(24 * 730), "2y"},
      {seconds(-10), "0s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    base::Time t = now.Add(-c.age);
    EXPECT_EQ(Age(t, now), c.out);
    // The same instant as a system clock time point must give the same age.
    EXPECT_EQ(Age(t, std::chrono::system_clock::time_point(seconds(1700000000))), c.out);
  }
  EXPECT_EQ(Age(base::Time(), now), "");
}

class TimeZoneTest : public ::testing::Test {
 protected:
  void SetZone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  // Saving TZ lets TearDown put it back, or unset it if it was unset, so later tests see the zone
  // they started with.
  void SetUp() override {
    if (const char* v = std::getenv("TZ")) saved_ = v;
  }
  std::optional<std::string> saved_;
};

TEST_F(TimeZoneTest, TimeInLocalZone) {
  auto t = base::Time::Parse("2006-01-02T15:04:05Z");
  ASSERT_OK(t);
  base::Time now = t->Add(hours(1));
  struct Case {
    const char* zone;
    const char* out;
  };
  // A POSIX TZ offset counts west of UTC, so "CET-1" is an hour ahead (15:04 shows 16:04) and
  // "<-03>3" three hours behind; "XST-14" carries the time into the next day.
  const Case cases[] = {
      {"UTC0", "Mon Jan  2 15:04:05 UTC 2006 (1h ago)"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", "Mon Jan  2 16:04:05 CET 2006 (1h ago)"},
      {"<-03>3", "Mon Jan  2 12:04:05 -03 2006 (1h ago)"},
      {"<+0530>-5:30", "Mon Jan  2 20:34:05 +0530 2006 (1h ago)"},
      {"XST-14", "Tue Jan  3 05:04:05 XST 2006 (1h ago)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    SetZone(c.zone);
    EXPECT_EQ(Time(*t, now), c.out);
  }
  SetZone("UTC0");
  // 09:08:07 at +02:00 is 07:08:07 UTC; under the CET rule July is summer time, so it shows as
  // 09:08:07 CEST.
  auto summer = base::Time::Parse("2024-07-14T09:08:07+02:00");
  ASSERT_OK(summer);
  EXPECT_EQ(Time(*summer, summer->Add(hours(24 * 400))), "Sun Jul 14 07:08:07 UTC 2024 (1y ago)");
  SetZone("CET-1CEST,M3.5.0,M10.5.0/3");
  EXPECT_EQ(Time(*summer, *summer), "Sun Jul 14 09:08:07 CEST 2024 (0s ago)");
  // A time in the future shows the age 0s; a day of two digits needs no padding.
  auto later = base::Time::Parse("2024-12-25T00:00:00Z");
  ASSERT_OK(later);
  SetZone("UTC0");
  EXPECT_EQ(Time(*later, *t), "Wed Dec 25 00:00:00 UTC 2024 (0s ago)");
  EXPECT_EQ(Time(base::Time(), *t), "-");
}

TEST(FormatTest, Bytes) {
  struct Case {
    int64_t in;
    const char* out;
  };
  // Values under 1024, and all negative ones, stay in bytes. Larger ones keep one decimal, dropped
  // when zero: 1126 / 1024 = 1.0996 shows 1.1, and 1048575 bytes, 1023.999 KiB, rounds to 1024 KiB
  // without moving to MiB.
  const Case cases[] = {
      {0, "0 B"},
      {1, "1 B"},
      {1023, "1023 B"},
      {-5, "-5 B"},
      {-2048, "-2048 B"},
      {1024, "1 KiB"},
      {1536, "1.5 KiB"},
      {1126, "1.1 KiB"},
      {10240, "10 KiB"},
      {1048575, "1024 KiB"},
      {1048576, "1 MiB"},
      {1073741824, "1 GiB"},
      {1099511627776, "1 TiB"},
      {20 * 1099511627776, "20 TiB"},
      {1125899906842624, "1 PiB"},
      {1152921504606846976, "1 EiB"},
      {std::numeric_limits<int64_t>::max(), "8 EiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    EXPECT_EQ(Bytes(c.in), c.out);
  }
}

TEST(FormatTest, IntegersAndIDs) {
  EXPECT_EQ(i64(0), "0");
  EXPECT_EQ(i64(-42), "-42");
  // The smallest int64, whose negation overflows, must print whole.
  EXPECT_EQ(i64(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(joinIDs(std::vector<int64_t>{3, 17, 42}), "3, 17, 42");
  EXPECT_EQ(joinIDs(std::vector<int64_t>{7}), "7");
  EXPECT_EQ(joinIDs(std::vector<int64_t>{}), "");
  EXPECT_EQ(joinIDs(std::optional<std::vector<int64_t>>{}), "");
}

}  // namespace
}  // namespace vyr::output

namespace vyr::output {
namespace {

// Plain notation holds for exponents -4 to 5, as with %g, but the digits are the fewest that give
// back the float: 1234567 keeps seven and 0.1f shows 0.1.
TEST(FormatGTest, ShortestDigitsWithExponentOutsideTheUsualRange) {
  struct Case {
    float v;
    const char* want;
  } cases[] = {
      {0.5f, "0.5"},
      {8, "8"},
      {0, "0"},
      {1.5f, "1.5"},
      {0.1f, "0.1"},
      {123456, "123456"},
      {1e6f, "1e+06"},
      {1234567, "1.234567e+06"},
      {0.0001f, "0.0001"},
      {0.00001f, "1e-05"},
      {-2.25f, "-2.25"},
      {3.3f, "3.3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(FormatG(c.v), c.want);
  }
}

}  // namespace
}  // namespace vyr::output
