/*
 * Reads list operations into type-free items. readList gets the API client from the CLI and passes
 * the operation, params, selector and sink to api::ReadList. The detail accessors build Kind
 * callbacks that read an ID, a name or labels at a byte offset into the record an Item holds.
 * listItemsOf builds a list callback that wraps each record the reader yields with take.
 */
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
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

namespace detail {

namespace {
// The member at the place at of the item's record.
template <class V>
const V& memberAt(const Item& item, std::size_t at) {
  // at is a byte offset into the held record, and it must be where a V member lies, since nothing
  // checks the type.
  return *reinterpret_cast<const V*>(static_cast<const char*>(item.get()) + at);
}
}  // namespace

std::function<int64_t(const Item&)> idAt(std::size_t at) {
  return [at](const Item& item) { return memberAt<int64_t>(item, at); };
}
std::function<std::string(const Item&)> textAt(std::size_t at) {
  return [at](const Item& item) { return memberAt<std::string>(item, at); };
}
std::function<std::string(const Item&)> optionalTextAt(std::size_t at) {
  return [at](const Item& item) {
    return memberAt<std::optional<std::string>>(item, at).value_or(std::string());
  };
}
std::function<LabelMap(const Item&)> labelsAt(std::size_t at) {
  return [at](const Item& item) { return LabelMap(memberAt<api::Labels>(item, at)); };
}

}  // namespace detail

decltype(Kind::list) listItemsOf(const api::ListOperation& op, Item (*take)(void* record)) {
  // op is captured by reference, so the description must outlive every callback made from it.
  return [&op, take](const base::Context& ctx, CLI& c,
                     const std::string& selector) -> base::Result<std::vector<Item>> {
    std::vector<Item> all;
    api::Records sink([&all, take](void* item) { all.push_back(take(item)); });
    if (base::Error err = readList(c, ctx, op, nullptr, selector, sink)) return err;
    return all;
  };
}

}  // namespace vyr::cli
