// The lists of resource groups, each read by the one list reader (vyr/api/list_read.h) from
// the description of its operation.
#pragma once

#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "cli/resource/call.h"
#include "cli/resource/record.h"
#include "vyr/api/list_read.h"
#include "vyr/api/typed_client.h"

namespace vyr::cli {

// The description of Op's list, which a kind's list callback is made from.
template <auto Op>
const api::ListOperation& listOp() {
  return *api::Operation<Op>::List;
}

// Every item of Op's list asked with params (the list's own label selector, page and
// per_page set by the reader), as records. A failed page discards the others.
template <auto Op, class Params>
auto listPages(CLI& c, const base::Context& ctx, const Params& params) {
  return listAll<typename api::Operation<Op>::Listed>(c, ctx, listOp<Op>(), &params,
                                                      std::string_view());
}

}  // namespace vyr::cli
