// Price texts of the catalog kinds, shortened as text.
#include "cli/catalog/price.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vyr/base/io.h"

namespace vyr::cli {
namespace {

TEST(TrimPriceTest, Table) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"0.0120", "0.012"},       // trailing zeros go, three decimals stay
      {"5.5000", "5.50"},        // padded back to two decimals
      {"5.0000", "5.00"},        // only the point left: two zeros appended
      {"0.0000", "0.00"},        //
      {"0.50", "0.50"},          // already two decimals
      {"0.5", "0.50"},           //
      {"12.34567", "12.34567"},  // nothing significant is cut off
      {"0.0050", "0.005"},       // no binary round trip (never 0.005000000001)
      {"0.0060", "0.006"},       //
      {"3.9151", "3.9151"},      //
      {"100.0", "100.00"},       // zeros before the point stay
      {"10", "10"},              // no point: unchanged
      {"100", "100"},            //
      {"", ""},                  //
      {"7.", "7.00"},            //
      {"1.2.30", "1.2.3"},       // the first point counts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(trimPrice(c.in), c.want);
  }
}

api::ServerTypePrice price(std::string location, std::string hourlyGross, std::string hourlyNet,
                           std::string monthlyGross, std::string monthlyNet) {
  api::ServerTypePrice p;
  p.location = std::move(location);
  p.price_hourly.currency = "EUR";
  p.price_hourly.gross = std::move(hourlyGross);
  p.price_hourly.net = std::move(hourlyNet);
  p.price_monthly.currency = "EUR";
  p.price_monthly.gross = std::move(monthlyGross);
  p.price_monthly.net = std::move(monthlyNet);
  return p;
}

TEST(PriceRangeTest, Table) {
  std::vector<api::ServerTypePrice> two = {
      price("lok1", "0.0060", "0.0050", "3.9151", "3.2900"),
      price("brn1", "0.0120", "0.0100", "5.5000", "4.6200"),
  };
  struct Case {
    std::vector<api::ServerTypePrice> prices;
    bool monthly;
    std::string want;
  } cases[] = {
      {{}, false, ""},
      {{}, true, ""},
      {{two[0]}, false, "lok1: 0.006 EUR"},
      {two, false, "lok1: 0.006 EUR, brn1: 0.012 EUR"},
      {two, true, "lok1: 3.9151 EUR, brn1: 5.50 EUR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(priceRange(c.prices, c.monthly), c.want);
  }
}

TEST(DescribePricesTest, WithAndWithoutPrices) {
  {
    base::StringWriter w;
    output::describer d(w);
    describePrices(d, {});
    EXPECT_EQ(w.str(), "Pricings per Location:\tNo prices\n");
  }
  base::StringWriter w;
  output::describer d(w);
  describePrices(d, {price("lok1", "0.0060", "0.0050", "5.0000", "4.2000")});
  EXPECT_EQ(w.str(),
            "Pricings per Location:\n"
            "  - Location:\tlok1\n"
            "    Hourly:\t0.006 EUR (gross), 0.005 EUR (net)\n"
            "    Monthly:\t5.00 EUR (gross), 4.20 EUR (net)\n");
}

}  // namespace
}  // namespace vyr::cli
