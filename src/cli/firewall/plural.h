// The count wording of the firewall table, shared with other groups ("0 Rules", "1 Rule").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vyr::cli {

// "1 <noun>" for exactly one, else "<n> <noun>s"; the noun is never changed otherwise.
std::string plural(int64_t n, std::string_view noun);

}  // namespace vyr::cli
