#include <cstddef>
#include <cstdint>
#include <functional>

#include "cli/resource/page_loop.h"

namespace vyr::cli {

namespace {

// A list whose every page names a larger next page would never end, its items held all the
// while. Far beyond any account, a list stops at this many items, or pages (full pages of
// that many items; a list of small pages reaches it sooner).
constexpr std::size_t kMaxListItems = 100'000;
constexpr int64_t kMaxListPages = 2'000;

}  // namespace

base::Error eachPage(const std::function<base::Result<PageEnd>(int64_t page)>& fetch) {
  int64_t page = 1;
  std::size_t items = 0;
  std::size_t bytes = 0;
  for (int64_t pages = 1;; ++pages) {
    base::Result<PageEnd> end = fetch(page);
    if (!end.ok()) return end.error();
    items += end->items;
    if (items > kMaxListItems) {
      return base::Errorf("the API's list is too long (more than {} items)", kMaxListItems);
    }
    // Each page is below the reply limit, but pages of large items reach the memory of the
    // machine long before the item and page counts: what the pages hold together is bounded
    // by their text.
    bytes += end->bytes;
    if (bytes > kMaxListBytes) {
      return base::Errorf("the API's list is too long (more than {} MiB)", kMaxListBytes >> 20);
    }
    if (end->items == 0 || !end->next || *end->next <= page) return {};
    if (pages == kMaxListPages) {
      return base::Errorf("the API's list is too long (more than {} pages)", kMaxListPages);
    }
    page = *end->next;
  }
}

}  // namespace vyr::cli
