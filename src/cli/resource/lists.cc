#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/resource/record.h"
#include "vyr/api/list_read.h"
#include "vyr/api/typed_client.h"

namespace vyr::cli {

base::Error readList(CLI& c, const base::Context& ctx, const api::ListOperation& op,
                     const void* params, std::string_view selector, api::ListSink& sink) {
  base::Result<api::ClientWithResponses*> client = c.API();
  if (!client.ok()) return client.error();
  return api::ReadList(op, *(**client).ClientInterface, ctx, params, selector, sink);
}

decltype(Kind::list) listItemsOf(const api::ListOperation& op, Item (*take)(void* record)) {
  return [&op, take](const base::Context& ctx, CLI& c,
                     const std::string& selector) -> base::Result<std::vector<Item>> {
    std::vector<Item> all;
    api::Records sink([&all, take](void* item) { all.push_back(take(item)); });
    if (base::Error err = readList(c, ctx, op, nullptr, selector, sink)) return err;
    return all;
  };
}

}  // namespace vyr::cli
