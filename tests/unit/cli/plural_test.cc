// The count wording that several groups share.
#include "cli/firewall/plural.h"

#include <gtest/gtest.h>

#include <string>

namespace vyr::cli {
namespace {

TEST(PluralTest, OneIsSingularEveryOtherCountPlural) {
  EXPECT_EQ(plural(0, "Rule"), "0 Rules");
  EXPECT_EQ(plural(1, "Rule"), "1 Rule");
  EXPECT_EQ(plural(2, "Label Selector"), "2 Label Selectors");
  EXPECT_EQ(plural(3, "resource"), "3 resources");
  EXPECT_EQ(plural(-1, "error"), "-1 errors");
}

}  // namespace
}  // namespace vyr::cli
