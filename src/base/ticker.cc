// A periodic ticker that keeps at most one tick for a busy taker.
#include "vyr/base/ticker.h"

namespace vyr::base {

Ticker::Ticker(Duration period, Clock::time_point start)
    : period_(period), start_(start), next_(start + period) {}

Clock::time_point Ticker::Take(Clock::time_point now) {
  if (next_ > now) {
    Clock::time_point due = next_;
    next_ += period_;
    return due;
  }
  // Every tick from next_ to now fell while the taker was busy: the first one is kept and
  // taken now, the others are dropped, and the next one is the grid's first after now.
  auto periods = (now - start_) / period_;
  next_ = start_ + (periods + 1) * period_;
  return now;
}

Error Ticker::Wait(const Context& ctx) {
  Clock::time_point now = Clock::now();
  return ctx.Sleep(Take(now) - now);
}

}  // namespace vyr::base
