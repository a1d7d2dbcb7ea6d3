// A periodic ticker for polling loops.
#pragma once

#include "vyr/base/context.h"
#include "vyr/base/error.h"

namespace vyr::base {

// Ticks fall on a fixed grid, one period apart from the start: the first one period after
// it. A tick that falls while its taker is busy is kept until the next Wait, which then
// returns at once; at most one is kept, later ones are dropped. The grid never shifts, so
// a slow poll is followed by one poll at once and then by the next tick of the grid, never
// by several polls in a row.
class Ticker {
 public:
  // period must be positive.
  explicit Ticker(Duration period, Clock::time_point start = Clock::now());

  // Waits for the next tick, or until ctx is done: ctx's error when it ended early.
  Error Wait(const Context& ctx);

  // Takes the next tick for a taker that asks at now, and returns when it is due: now
  // itself when a tick fell since the last one taken, else the next tick of the grid.
  Clock::time_point Take(Clock::time_point now);

 private:
  Duration period_;
  Clock::time_point start_;
  Clock::time_point next_;  // the first tick neither taken nor dropped
};

}  // namespace vyr::base
