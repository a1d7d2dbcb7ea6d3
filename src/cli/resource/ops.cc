#include "cli/resource/ops.h"

namespace vyr::cli {

base::Error waitFor(CLI& c, const base::Context& ctx, const std::optional<api::Action>& action) {
  return c.wait(ctx, action ? &*action : nullptr);
}

base::Error eachPage(const std::function<base::Result<pageEnd>(int64_t page)>& fetch) {
  int64_t page = 1;
  while (true) {
    base::Result<pageEnd> end = fetch(page);
    if (!end.ok()) return end.error();
    if (end->items == 0 || !end->next || *end->next <= page) return {};
    page = *end->next;
  }
}

}  // namespace vyr::cli
