// The record callbacks of resource groups bound to one operation each: the get, delete and
// update callbacks of a kind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "cli/resource/call.h"
#include "cli/resource/kind.h"
#include "vyr/api/typed_client.h"
#include "vyr/base/context.h"
#include "vyr/base/error.h"
#include "vyr/cli/cli.h"

namespace vyr::cli {

// The get callback of a kind fetched by ID: a reference that reads as a positive ID is
// fetched through Op with no fallback to names; any other goes through the list.
template <auto Op, class P, class T>
typename resource<T>::GetFn getByID(const resource<T>& r, T P::*member) {
  const resource<T>* record = &r;  // the callback lives inside the record
  return [record, member](const base::Context& ctx, CLI& c,
                          const std::string& ref) -> base::Result<T> {
    if (std::optional<int64_t> id = positiveID(ref)) return fetchOne<Op>(c, ctx, *id, member);
    return record->getViaList(ctx, c, ref);
  };
}

// The same with the reply's item member that the description names.
template <auto Op, class T>
typename resource<T>::GetFn getByID(const resource<T>& r) {
  return getByID<Op>(r, api::Operation<Op>::Item);
}

// A kind's del callback.
using DeleteFn = decltype(Kind::del);

// The del callback of the operation op: the action its reply carries (checked under the
// operation's label), or none when the operation replies without payload. Query parameters,
// if the operation has any, are not sent.
DeleteFn deleteWith(const api::OperationInfo& op);

// The same for Op.
template <auto Op>
DeleteFn deleteOp() {
  return deleteWith(*api::Operation<Op>::Info);
}

namespace detail {

// One update of an item through Op: a body of the members set (labels sent whole, also empty),
// the reply checked under the operation's label and not used.
template <auto Op>
base::Error sendUpdate(const base::Context& ctx, CLI& c, int64_t id, const UpdateFields& u) {
  RecordArg<Op, 1> body;
  if constexpr (requires { body.labels; }) {
    if (u.labels) body.labels = api::Labels(*u.labels);
  }
  if constexpr (requires { body.name; }) {
    if (u.name) body.name = *u.name;
  }
  if constexpr (requires { body.protection; }) {
    if (u.protection) body.protection.emplace().delete_ = *u.protection;
  }
  return requestError<Op>(c, ctx, id, body);
}

}  // namespace detail

// The update function of Op (detail::sendUpdate).
template <auto Op>
UpdateFn updateOp() {
  return &detail::sendUpdate<Op>;
}

// Binds the kind's setLabels to update, and setProt too when protection (the update's body has
// protection).
void bindUpdateFn(Kind& k, const UpdateFn& update, bool protection);

// Binds the record's setLabels to Op, and setProt too when Op's body has protection;
// returns the update function for the group's own commands.
template <auto Op, class T>
UpdateFn bindUpdate(resource<T>& r) {
  UpdateFn update = updateOp<Op>();
  bindUpdateFn(
      r, update, requires(detail::RecordArg<Op, 1> body) { body.protection; });
  return update;
}

}  // namespace vyr::cli
