/*
 * Tests ParseDuration and FormatDuration against tables of text and chrono values. Parsing takes
 * an optional sign and then number-and-unit pairs, with fractions such as .5s or 1.s; a bare 0 is
 * the only number accepted without a unit. Formatting writes zero as 0s, a span under a second in
 * the largest of ms, us and ns that leaves a whole part (1500us is 1.5ms), and longer spans as
 * hours, minutes and seconds with inner zeros kept (1h0m0s).
 */
#include "vyr/base/duration.h"

#include <gtest/gtest.h>

#include "support/result.h"

namespace vyr::base {
namespace {

using namespace std::chrono_literals;

TEST(DurationTest, ParsesTheAcceptedForms) {
  struct Case {
    const char* in;
    Duration want;
  } cases[] = {
      {"0", 0ns},       {"500ms", 500ms},      {"1m30s", 90s},
      {"1.5h", 90min},  {"-2s", -2s},          {"+3s", 3s},
      {"10us", 10us},   {"10\xc2\xb5s", 10us}, {"1h0m0s", 1h},
      {".5s", 500ms},   {"1.s", 1s},           {"2h45m", 165min},
      {"100ns", 100ns}, {"0s", 0ns},           {"1.000000001s", 1000000001ns},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto d = ParseDuration(c.in);
    ASSERT_OK(d);
    EXPECT_EQ(*d, c.want);
  }
}

TEST(DurationTest, RejectsMalformedText) {
  struct Case {
    const char* in;
    const char* msg;
  } cases[] = {
      {"", "invalid duration"},
      {"5", "missing unit in duration"},
      {"1x", "unknown unit \"x\" in duration"},
      {"s", "invalid duration"},
      {".s", "invalid duration"},
      {"-", "invalid duration"},
      {"99999999999h", "invalid duration"},
  };
  // 99999999999h lies beyond the nanosecond range of Duration and gets the same bare message as
  // text with no digits.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto d = ParseDuration(c.in);
    ASSERT_ERROR(d, c.msg);
  }
}

TEST(DurationTest, FormatsWithUnitLetters) {
  struct Case {
    Duration in;
    const char* want;
  } cases[] = {
      {0ns, "0s"},
      {500ms, "500ms"},
      {90s, "1m30s"},
      {1h, "1h0m0s"},
      {1500ms, "1.5s"},
      {1us, "1\xc2\xb5s"},
      {100ns, "100ns"},
      {-2s, "-2s"},
      {1500us, "1.5ms"},
      {61min, "1h1m0s"},
      {1000000001ns, "1.000000001s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(FormatDuration(c.in), c.want);
  }
}

}  // namespace
}  // namespace vyr::base
