#include "cli/firewall/plural.h"

#include <fmt/format.h>

namespace vyr::cli {

std::string plural(int64_t n, std::string_view noun) {
  if (n == 1) return fmt::format("1 {}", noun);
  return fmt::format("{} {}s", n, noun);
}

}  // namespace vyr::cli
