// The loop over the pages of one list, whatever sends them, and the bounds of what one list
// may hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "vyr/base/error.h"

namespace vyr::cli {

inline constexpr int64_t kPerPage = 50;

// The most reply text the pages of one list may hold together. A list is held whole before it
// is printed: records of large texts take about twice their text in a table, 1.4 times as
// JSON and 3 times as YAML, records of many small values (a page of a million labels) up to 22
// and 30 times. At this bound a list stays near a gigabyte, below 8 in the worst form, while a
// list of the most items the lists allow, at a few kilobytes each, fits.
inline constexpr std::size_t kMaxListBytes = std::size_t{256} << 20;

// What one page told: how many items it held, the reply's next page, and the length of the
// reply's text.
struct PageEnd {
  std::size_t items = 0;
  std::optional<int64_t> next;
  std::size_t bytes = 0;
};

// Fetches page 1 upward until a page comes back empty, without a next page, or with a next
// page not larger than itself; the first error ends it.
base::Error eachPage(const std::function<base::Result<PageEnd>(int64_t page)>& fetch);

}  // namespace vyr::cli
