/*
 * A runError built from a usage error shows its message and is found as both kinds.
 */
#include "vyr/base/errors.h"

#include <gtest/gtest.h>

namespace vyr::base {
namespace {

TEST(UsageErrorTest, FoundThroughARunError) {
  Error u = usageErrorf("bad {}", 1);
  Error r = MakeError<runError>(u);
  EXPECT_EQ(r.Message(), "bad 1");
  EXPECT_TRUE(r.Is<UsageError>());
  EXPECT_TRUE(r.Is<runError>());
}

}  // namespace
}  // namespace vyr::base
