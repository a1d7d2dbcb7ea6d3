/*
 * Formats price lists for tables and describe output while keeping every amount as text. trimPrice
 * normalizes each decimal string; priceRange builds one table cell covering all locations;
 * describePrices writes the hourly and monthly gross and net lines per location through the
 * describer.
 */
#include "cli/catalog/price.h"

#include <fmt/format.h>

namespace vyr::cli {

std::string trimPrice(std::string_view price) {
  std::string out(price);
  size_t dot = out.find('.');
  // A text without a dot, such as "12", is returned as it is; otherwise the dot's index bounds
  // both loops below.
  if (dot == std::string::npos) return out;
  while (!out.empty() && out.back() == '0') out.pop_back();
  while (out.size() - dot - 1 < 2) out.push_back('0');
  // Trace for "5.0000": stripping stops at the dot, leaving "5." with 0 decimals (size 2 − 1 − 1),
  // so two zeros are pushed, giving "5.00".
  return out;
}

std::string priceRange(const std::vector<api::ServerTypePrice>& prices, bool monthly) {
  std::string out;
  for (const api::ServerTypePrice& p : prices) {
    const api::Price& amount = monthly ? p.price_monthly : p.price_hourly;
    if (!out.empty()) out += ", ";
    out += fmt::format("{}: {} {}", p.location, trimPrice(amount.gross), amount.currency);
  }
  return out;
}

void describePrices(output::describer& d, const std::vector<api::ServerTypePrice>& prices) {
  d.list("Pricings per Location", "No prices", prices, [&](const api::ServerTypePrice& p) {
    d.line("- Location", "{}", p.location);
    // Hourly comes first, then monthly, each with gross and net in the amount's currency.
    for (bool monthly : {false, true}) {
      const api::Price& amount = monthly ? p.price_monthly : p.price_hourly;
      d.line(monthly ? "  Monthly" : "  Hourly", "{} {} (gross), {} {} (net)",
             trimPrice(amount.gross), amount.currency, trimPrice(amount.net), amount.currency);
    }
  });
}

}  // namespace vyr::cli
