// The display form of a price amount, shared by the catalogs and the stack plan.
#pragma once

#include <string>
#include <string_view>

namespace vyr::cli {

// A decimal amount without its insignificant trailing zeros but with at least two decimals:
// 0.0120 gives 0.012, 5.5000 gives 5.50, 5.0000 gives 5.00; a text without "." (10) and one
// with three or more significant decimals (12.34567) stay as they are.
std::string trimPrice(std::string_view price);

}  // namespace vyr::cli
