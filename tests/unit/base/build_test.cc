// What the build writes into the programs it makes.
#include <gtest/gtest.h>

namespace vyr::base {
namespace {

// A source file is named from the top of the tree, the same in every checkout: an object that
// one checkout's compile left in the shared compiler cache names no other checkout's files in
// the failure lines of the checkout that takes it.
TEST(BuildTest, SourcesNamedFromTheTopOfTheTree) {
  EXPECT_STREQ(__FILE__, "tests/unit/base/build_test.cc");
}

}  // namespace
}  // namespace vyr::base
