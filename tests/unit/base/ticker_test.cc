/*
 * Tests Ticker on a 100 ms grid through Take, which is given the time of asking and returns when
 * the next tick is due, and then Wait against the real clock and a cancelled Context.
 */
#include "vyr/base/ticker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vyr::base {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// A taker's course on a 100 ms ticker started at 0: the times (ms) at which it asks for
// the next tick, and the times at which each tick is then due.
struct Course {
  std::string name;
  std::vector<int> asks;
  std::vector<int> dues;
};

TEST(TickerTest, TicksStayOnTheGridAndAtMostOneIsKept) {
  // Traced for the fifth course: asked at 450, ticks 200 to 400 fell while busy, one is kept and
  // due at once; at 780 the same holds for 500 to 700; at 790 the next is the grid's 800, and once
  // that is taken, the next at 805 is 900.
  const std::vector<Course> courses = {
      {"a quick taker waits for every tick", {0, 110, 205, 399}, {100, 200, 300, 400}},
      {"a tick that fell while busy is taken at once, then the grid's next",
       {0, 250, 252, 310},
       {100, 250, 300, 400}},
      {"of several ticks that fell while busy only one is kept",
       {0, 450, 455, 510},
       {100, 450, 500, 600}},
      {"a taker that comes back on a tick takes it and no other", {0, 300, 301}, {100, 300, 400}},
      {"a kept tick taken late: the ticks since then fell while busy",
       {0, 450, 780, 790, 805},
       {100, 450, 780, 800, 900}},
      {"ticks that fell before the first ask: one is kept", {350, 360}, {350, 400}},
  };
  for (const Course& c : courses) {
    SCOPED_TRACE(c.name);
    const Clock::time_point start{};
    Ticker ticker(100ms, start);
    ASSERT_EQ(c.asks.size(), c.dues.size());
    for (std::size_t i = 0; i < c.asks.size(); ++i) {
      SCOPED_TRACE("ask at " + std::to_string(c.asks[i]) + " ms");
      EXPECT_EQ(ticker.Take(start + milliseconds(c.asks[i])), start + milliseconds(c.dues[i]));
    }
  }
}

TEST(TickerTest, WaitSleepsToTheTickAndEndsWhenCancelled) {
  Context ctx;
  Ticker ticker(40ms);
  auto begun = Clock::now();
  EXPECT_FALSE(ticker.Wait(ctx));
  EXPECT_GE(Clock::now() - begun, 40ms);
  ctx.Cancel();
  EXPECT_TRUE(ticker.Wait(ctx).Is<CancelledError>());
  // Even an hour-long tick ends within a second once the Context is cancelled.
  Ticker hour(1h);
  auto cancelled = Clock::now();
  EXPECT_TRUE(hour.Wait(ctx).Is<CancelledError>());
  EXPECT_LT(Clock::now() - cancelled, 1s);
}

}  // namespace
}  // namespace vyr::base
