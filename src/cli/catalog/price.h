// Prices of the catalog kinds as people read them: the amounts arrive as decimal text and are
// only ever shortened as text, never converted to a binary number.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vyr/api/types.h"
#include "vyr/output/describe.h"

namespace vyr::cli {

// The display form of a decimal amount: trailing zeros of the fraction dropped, but at least
// two decimals kept ("0.0120" gives "0.012", "5.5000" gives "5.50", "5.0000" gives "5.00");
// a text without "." stays as it is.
std::string trimPrice(std::string_view price);

// One table cell: "<location>: <gross> <currency>" per entry, hourly or monthly, joined by
// ", "; empty for no prices.
std::string priceRange(const std::vector<api::ServerTypePrice>& prices, bool monthly);

// The section "Pricings per Location" with the gross and net amounts of every location, or
// the line "Pricings per Location" with "No prices".
void describePrices(output::describer& d, const std::vector<api::ServerTypePrice>& prices);

}  // namespace vyr::cli
