// The paged lists of resource groups: page after page of one list operation (the loop of
// page_loop.h), each page's items handed on as it comes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

#include "cli/expect.h"
#include "cli/resource/call.h"
#include "cli/resource/page_loop.h"
#include "vyr/api/typed_client.h"
#include "vyr/base/context.h"
#include "vyr/base/error.h"
#include "vyr/cli/cli.h"

namespace vyr::cli {

// Every page of a paged list operation handed to sink as it comes (sink may take its items):
// params go with page and per_page (kPerPage) set on each request; member is the reply's
// list. The first failed page ends it.
template <auto Op, class Params, class P, class T>
base::Error eachListPage(CLI& c, const base::Context& ctx, Params params, api::List<T> P::*member,
                         const std::type_identity_t<std::function<void(std::vector<T>&)>>& sink) {
  return eachPage([&](int64_t page) -> base::Result<PageEnd> {
    params.page = page;
    params.per_page = kPerPage;
    base::Result<api::HttpResponse> resp = send<Op>(c, ctx, &params);
    if (!resp.ok()) return resp.error();
    const std::size_t bytes = resp->body.size();
    base::Result<P> got = expect(api::Operation<Op>::Parse(std::move(*resp)));
    if (!got.ok()) return got.error();
    api::List<T>& items = (*got).*member;
    PageEnd end{items.size(), got->meta.pagination.next_page, bytes};
    sink(items);
    return end;
  });
}

// Every item of a paged list operation, as eachListPage reads them. A failed page discards
// the others.
template <auto Op, class Params, class P, class T>
base::Result<std::vector<T>> listPages(CLI& c, const base::Context& ctx, Params params,
                                       api::List<T> P::*member) {
  std::vector<T> all;
  base::Error err = eachListPage<Op>(c, ctx, std::move(params), member, [&](std::vector<T>& items) {
    for (T& item : items) all.push_back(std::move(item));
  });
  if (err) return err;
  return all;
}

// The same with the reply's list member that the description names.
template <auto Op, class Params>
auto listPages(CLI& c, const base::Context& ctx, Params params) {
  return listPages<Op>(c, ctx, std::move(params), detail::ReplyOf<Op>::kItems);
}

}  // namespace vyr::cli
