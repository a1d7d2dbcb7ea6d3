// The count wording and the price display form that several groups share.
#include <gtest/gtest.h>

#include <string>

#include "cli/catalog/price.h"
#include "cli/firewall/plural.h"

namespace vyr::cli {
namespace {

// Only a count of exactly 1 keeps the singular; 0 and negative counts take the plural, which
// appends "s" to the whole phrase.
TEST(PluralTest, OneIsSingularEveryOtherCountPlural) {
  EXPECT_EQ(plural(0, "Rule"), "0 Rules");
  EXPECT_EQ(plural(1, "Rule"), "1 Rule");
  EXPECT_EQ(plural(2, "Label Selector"), "2 Label Selectors");
  EXPECT_EQ(plural(3, "resource"), "3 resources");
  EXPECT_EQ(plural(-1, "error"), "-1 errors");
}

// Zeros past two decimals are dropped ("0.0120" to "0.012"), shorter fractions are padded to two
// places ("7." to "7.00"), and inputs without a point, including empty, stay unchanged.
TEST(TrimPriceTest, Table) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"0.0120", "0.012"},      {"5.5000", "5.50"},
      {"5.0000", "5.00"},       {"10", "10"},
      {"12.34567", "12.34567"}, {"12.5000", "12.50"},
      {"0.00", "0.00"},         {"3.1", "3.10"},
      {"7.", "7.00"},           {"", ""},
      {"100.10", "100.10"},
  };
  for (const Case& c : cases) {
    // Tags any failure with its input, since every case shares one assertion.
    SCOPED_TRACE(c.in);
    EXPECT_EQ(trimPrice(c.in), c.want);
  }
}

}  // namespace
}  // namespace vyr::cli
