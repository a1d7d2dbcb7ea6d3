/*
 * Tests Time: its zero value, parsing and formatting of RFC 3339 text, a quick check for the
 * common UTC form, the year at a time's own offset, and arithmetic that saturates at the range of
 * Duration.
 */
#include "vyr/base/time.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "support/result.h"

namespace vyr::base {
namespace {

TEST(TimeTest, ZeroTimeIsUnset) {
  Time t;
  EXPECT_TRUE(t.IsZero());
  // The zero Time is year 1, not the Unix epoch, so Unix 0 is a set time.
  EXPECT_EQ(t.Format(), "0001-01-01T00:00:00Z");
  auto p = Time::Parse("0001-01-01T00:00:00Z");
  ASSERT_OK(p);
  EXPECT_TRUE(p->IsZero());
  EXPECT_FALSE(Time::FromUnix(0).IsZero());
}

TEST(TimeTest, ParseAndFormat) {
  struct Case {
    const char* in;
    const char* out;
    int64_t unix;
  };
  // Format keeps the parsed offset, writes T and Z in upper case, trims trailing zeros of the
  // fraction and cuts digits beyond nanoseconds without rounding, so .0000000019 becomes
  // .000000001. Unix rounds down, so half a second before the epoch is -1.
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", "1970-01-01T00:00:00Z", 0},
      {"2024-02-29T12:30:45Z", "2024-02-29T12:30:45Z", 1709209845},
      {"2024-02-29t12:30:45z", "2024-02-29T12:30:45Z", 1709209845},
      {"2024-02-29T14:30:45+02:00", "2024-02-29T14:30:45+02:00", 1709209845},
      {"2024-02-29T07:00:45-05:30", "2024-02-29T07:00:45-05:30", 1709209845},
      {"2024-02-29T12:30:45.100Z", "2024-02-29T12:30:45.1Z", 1709209845},
      {"2024-02-29T12:30:45.0000000019Z", "2024-02-29T12:30:45.000000001Z", 1709209845},
      {"1969-12-31T23:59:59.5Z", "1969-12-31T23:59:59.5Z", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto t = Time::Parse(c.in);
    ASSERT_OK(t);
    EXPECT_EQ(t->Format(), c.out);
    EXPECT_EQ(t->Unix(), c.unix);
  }
}

TEST(TimeTest, ParseRejects) {
  // Rejected are dates that do not exist, hour 24, minute or second 60, a space for T, a missing
  // zone, an empty fraction, an offset without a colon, trailing text and a two-digit year.
  const char* cases[] = {
      "",
      "2024-02-29",
      "2024-02-29 12:30:45Z",
      "2024-02-30T12:30:45Z",
      "2023-02-29T12:30:45Z",
      "2024-13-01T00:00:00Z",
      "2024-01-01T24:00:00Z",
      "2024-01-01T00:60:00Z",
      "2024-01-01T00:00:60Z",
      "2024-01-01T00:00:00",
      "2024-01-01T00:00:00.Z",
      "2024-01-01T00:00:00+0200",
      "2024-01-01T00:00:00Zx",
      "24-01-01T00:00:00Z",
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    EXPECT_FALSE(Time::Parse(c).ok());
  }
}

// The quick test of the usual form says what Parse says of such a text: every place of a few
// times (leap days, month ends, the ranges' edges) changed to each of a set of bytes.
TEST(TimeTest, UsualFormIsWhatParseReads) {
  // The reference answer: what Parse accepts, narrowed to exactly 20 bytes with upper-case T and
  // Z, which is the form with no fraction or offset.
  auto usual = [](const std::string& t) {
    return Time::Parse(t).ok() && t.size() == 20 && t[10] == 'T' && t[19] == 'Z';
  };
  const char* bases[] = {
      "2024-02-29T12:30:45Z", "2023-02-28T23:59:59Z", "2100-02-28T00:00:00Z",
      "2000-02-29T00:00:00Z", "0000-01-01T00:00:00Z", "9999-12-31T23:59:59Z",
      "2024-04-30T19:09:09Z", "2024-01-31T20:50:50Z",
  };
  const std::string bytes = "0123456789-:.TtZz +/\\";
  // 8 bases times 20 places times 21 bytes give 3360 texts, and on each the quick check must agree
  // with the reference.
  for (const char* base : bases) {
    const std::string b = base;
    EXPECT_TRUE(Time::ParsesInUsualForm(b)) << b;
    for (std::size_t i = 0; i < b.size(); ++i) {
      for (char c : bytes) {
        std::string t = b;
        t[i] = c;
        SCOPED_TRACE(t);
        EXPECT_EQ(Time::ParsesInUsualForm(t), usual(t));
      }
    }
  }
  // Parse accepts the last three, but lower case, a fraction and an offset are outside the usual
  // form.
  for (const char* t : {"", "2024-02-29T12:30:45", "2024-02-29T12:30:45Zx", "2024-02-29t12:30:45z",
                        "2024-02-29T12:30:45.1Z", "2024-02-29T14:30:45+02:00"}) {
    SCOPED_TRACE(t);
    EXPECT_FALSE(Time::ParsesInUsualForm(t));
  }
}

TEST(TimeTest, YearAtOwnOffset) {
  auto t = Time::Parse("9999-12-31T23:30:00-01:00");
  ASSERT_OK(t);
  EXPECT_EQ(t->Year(), 9999);
  // Year is taken at the time's own offset: 23:30 at -01:00 on the last day of 9999 is 00:30 UTC
  // in 10000, which formats with five digits.
  EXPECT_EQ(Time::FromUnix(t->Unix()).Year(), 10000);
  EXPECT_EQ(Time::FromUnix(t->Unix()).Format(), "10000-01-01T00:30:00Z");
}

TEST(TimeTest, SubAndAdd) {
  Time a = Time::FromUnix(100, 500);
  Time b = Time::FromUnix(90, 900);
  // a is 100 s plus 500 ns and b is 90 s plus 900 ns, so a minus b is 10 s less 400 ns, 9999999600
  // ns.
  EXPECT_EQ(a.Sub(b).count(), 9999999600);
  EXPECT_EQ(b.Sub(a).count(), -9999999600);
  EXPECT_EQ(b.Add(a.Sub(b)), a);
  // Spans beyond the range of Duration saturate.
  EXPECT_EQ(Time::FromUnix(0).Sub(Time()).count(), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(Time().Sub(Time::FromUnix(0)).count(), std::numeric_limits<int64_t>::min());
  // A negative nanosecond count borrows from the seconds: 0 s less 1 ns is one nanosecond before
  // the epoch.
  EXPECT_EQ(Time::FromUnix(0, -1).Format(), "1969-12-31T23:59:59.999999999Z");
}

}  // namespace
}  // namespace vyr::base
