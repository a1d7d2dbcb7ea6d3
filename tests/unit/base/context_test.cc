/*
 * Checks that cancelling a root Context ends a Sleep on a context derived from it with
 * WithTimeout, and that a derived timeout ends its own Sleep without marking the root done.
 */
#include "vyr/base/context.h"

#include <gtest/gtest.h>

#include <thread>

namespace vyr::base {
namespace {

using namespace std::chrono_literals;

TEST(ContextTest, CancelWakesASleeperAndReachesDerivedContexts) {
  Context root;
  Context child = root.WithTimeout(1h);
  EXPECT_FALSE(child.Done());
  std::thread t([&] {
    std::this_thread::sleep_for(20ms);
    root.Cancel();
  });
  auto start = Clock::now();
  Error e = child.Sleep(10s);
  t.join();
  // The 2 s bound is far below the 10 s asked for, so it shows the sleep woke on the cancel.
  EXPECT_LT(Clock::now() - start, 2s);
  EXPECT_TRUE(e.Is<CancelledError>());
  EXPECT_TRUE(child.Cancelled());
}

TEST(ContextTest, DeadlineEndsASleep) {
  Context root;
  Context c = root.WithTimeout(10ms);
  Error e = c.Sleep(10s);
  EXPECT_TRUE(e.Is<DeadlineError>());
  EXPECT_FALSE(root.Done());
  // A Sleep that runs to its end returns an empty Error, which tests false.
  EXPECT_FALSE(root.Sleep(1ms));
}

}  // namespace
}  // namespace vyr::base
