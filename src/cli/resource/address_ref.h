// References of the kinds that also answer to their address (primary, floating and Elastic
// IPs): an ID, else a name, else the address text.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <type_traits>

#include "cli/resource/call.h"
#include "cli/resource/record.h"

namespace vyr::cli {

// The address of an item as its text key: empty when it has none yet.
template <class T>
std::string addressOf(const T& item) {
  return item.ip.value_or(std::string());
}

// Lists every item (one request, no selector) and takes the first whose ID is the reference
// read as a positive ID, else the first of that exact name, else the first whose address text
// is the reference. Addresses are compared as text, without parsing: the same address
// written another way names nothing.
template <class T>
base::Result<T> findByNameOrAddress(const resource<T>& r, const base::Context& ctx, CLI& c,
                                    const std::string& ref) {
  base::Result<std::vector<T>> items = r.list(ctx, c, std::string());
  if (!items.ok()) return items.error();
  if (T* found = findRef(*items, ref, r.id, r.nameOf)) return std::move(*found);
  if (T* found = findRef(*items, ref, r.id, addressOf<T>)) return std::move(*found);
  return notFound(r.name, ref);
}

// The get callback of such a kind. With fetch, a reference that reads as a positive ID is
// only ever fetched as that ID; without, every reference goes through the list.
template <class T>
typename resource<T>::GetFn getByNameOrAddress(
    const resource<T>& r,
    std::type_identity_t<std::function<base::Result<T>(CLI&, const base::Context&, int64_t)>>
        fetch = {}) {
  const resource<T>* record = &r;  // the callback lives inside the record
  return
      [record, fetch](const base::Context& ctx, CLI& c, const std::string& ref) -> base::Result<T> {
        if (fetch) {
          if (std::optional<int64_t> id = positiveID(ref)) return fetch(c, ctx, *id);
        }
        return findByNameOrAddress(*record, ctx, c, ref);
      };
}

// The same with the fetch by ID through Op, whose reply holds the item in member.
template <auto Op, class P, class T>
typename resource<T>::GetFn getByNameOrAddress(const resource<T>& r, T P::*member) {
  return getByNameOrAddress(r, [member](CLI& c, const base::Context& ctx, int64_t id) {
    return fetchOne<Op>(c, ctx, id, member);
  });
}

// The same with the reply's item member that the description names.
template <auto Op, class T>
typename resource<T>::GetFn getByNameOrAddress(const resource<T>& r) {
  return getByNameOrAddress<Op>(r, api::Operation<Op>::Item);
}

// The describe value of an assigned server: its ID, or "Not assigned".
inline std::string assignedServer(const std::optional<int64_t>& server) {
  return server ? std::to_string(*server) : std::string("Not assigned");
}

}  // namespace vyr::cli
