// The count wording of tables and summaries: "1 Rule", "0 Rules", "3 resources".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vyr::cli {

// "1 <noun>" for exactly one, else "<n> <noun>s"; the noun itself is never changed.
std::string plural(int64_t n, std::string_view noun);

}  // namespace vyr::cli
