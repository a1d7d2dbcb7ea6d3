// The list callback of a kind bound to its list operation: page after page of the operation
// (pages.h), each page's items handed on as it comes, written straight as JSON or added to a
// table's rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "cli/resource/call.h"
#include "cli/resource/kind.h"
#include "cli/resource/pages.h"
#include "vyr/api/record_partial.h"
#include "vyr/api/record_transcode.h"
#include "vyr/api/reply.h"
#include "vyr/api/typed_client.h"
#include "vyr/base/context.h"
#include "vyr/base/error.h"
#include "vyr/cli/cli.h"
#include "vyr/output/json.h"
#include "vyr/output/table.h"

namespace vyr::cli {

// The next page a list reply names, for replies that have pages.
template <class P>
std::optional<int64_t> nextPageOf(const P& payload) {
  if constexpr (requires { payload.meta.pagination.next_page; }) {
    return payload.meta.pagination.next_page;
  } else {
    return std::nullopt;
  }
}

// One list reply of Op written as JSON: its items (the reply's member) as elements of the
// array e is in. The items go from the reply's text straight into e where api::TranscodeList
// takes the text; otherwise the reply is decoded as request<Op> decodes it (its errors are
// request's) and its items are encoded into e.
template <auto Op, class P, class T, class... A>
base::Result<PageEnd> jsonPage(CLI& c, const base::Context& ctx, api::List<T> P::*member,
                               output::JsonEncoder& e, A&&... args) {
  base::Result<api::HttpResponse> resp = send<Op>(c, ctx, std::forward<A>(args)...);
  if (!resp.ok()) return resp.error();
  const std::size_t bytes = resp->body.size();
  if (resp->status == api::Operation<Op>::Success && api::IsJSONReply(*resp)) {
    output::JsonEncoder::Mark mark = e.Here();
    P payload;
    std::size_t count = 0;
    if (api::TranscodeList(resp->body, payload, member, e, count)) {
      if (c.sender) c.sender->Reuse(std::move(resp->body));
      return PageEnd{count, nextPageOf(payload), bytes};
    }
    e.Rewind(mark);
  }
  base::Result<P> got = expect(api::Operation<Op>::Parse(std::move(*resp)));
  if (!got.ok()) return got.error();
  const api::List<T>& items = (*got).*member;
  for (const T& item : items) output::EncodeValue(e, item);
  return PageEnd{items.size(), nextPageOf(*got), bytes};
}

// The members of T that the rows' columns read, as api::ScanRecordMembers takes them: every
// member where a column does not say which it reads.
template <class T>
uint64_t membersShown(const output::TableRows<T>& rows) {
  std::vector<std::size_t> places;
  for (const output::Column<T>* col : rows.Columns()) {
    if (col->reads.at.empty()) return ~uint64_t{0};
    places.insert(places.end(), col->reads.at.begin(), col->reads.at.end());
  }
  T probe;
  return api::MembersAt(&probe, T::Fields(), places);
}

// One list reply of Op as rows: each item goes from the reply's text straight into rows, read
// only as far as wanted says (api::ScanListItems; checked holds the records read over, over
// the list's replies), where the scanner takes the text; otherwise the rows of the reply are
// taken back, the reply is decoded as request<Op> decodes it (its errors are request's) and
// its items are added.
template <auto Op, class P, class T, class... A>
base::Result<PageEnd> tablePage(CLI& c, const base::Context& ctx, api::List<T> P::*member,
                                output::TableRows<T>& rows, uint64_t wanted,
                                api::CheckedTexts& checked, A&&... args) {
  base::Result<api::HttpResponse> resp = send<Op>(c, ctx, std::forward<A>(args)...);
  if (!resp.ok()) return resp.error();
  const std::size_t bytes = resp->body.size();
  if (resp->status == api::Operation<Op>::Success && api::IsJSONReply(*resp)) {
    typename output::TableRows<T>::Mark mark = rows.Here();
    P payload;
    std::size_t count = 0;
    if (api::ScanListItems(
            resp->body, payload, member, wanted, [&](const T& item) { rows.Add(item); }, count,
            &checked)) {
      if (c.sender) c.sender->Reuse(std::move(resp->body));
      return PageEnd{count, nextPageOf(payload), bytes};
    }
    rows.Rewind(std::move(mark));
  }
  base::Result<P> got = expect(api::Operation<Op>::Parse(std::move(*resp)));
  if (!got.ok()) return got.error();
  const api::List<T>& items = (*got).*member;
  for (const T& item : items) rows.Add(item);
  return PageEnd{items.size(), nextPageOf(*got), bytes};
}

// Reads every reply of Op's list with read(first, args...), args being what send<Op> takes
// after the context: nothing for an operation without parameters, else its parameters, with
// a non-empty selector as label_selector, page after page for an operation with pages (first
// true for the first page only). The first failed reply ends it.
template <auto Op, class Read>
base::Error readReplies(const std::string& selector, const Read& read) {
  if constexpr (detail::OpOf<decltype(Op)>::kArity == 1) {
    return read(true).error();
  } else {
    detail::RecordArg<Op, 0> params;
    if constexpr (requires { params.label_selector; }) {
      if (!selector.empty()) params.label_selector = selector;
    }
    if constexpr (requires { params.page; }) {
      bool first = true;
      return eachPage([&](int64_t page) -> base::Result<PageEnd> {
        params.page = page;
        params.per_page = kPerPage;
        const bool firstPage = first;
        first = false;
        return read(firstPage, &params);
      });
    } else {
      return read(true, &params).error();
    }
  }
}

// The list callback of Op, whose reply holds the items in member: a non-empty selector goes
// to the API as label_selector; an operation with pages is read page by page.
// Its JSON form writes the same items straight from the replies (jsonPage), and its table
// form adds them to the rows (tablePage), page by page as the list reads them.
template <auto Op, class P, class T>
typename resource<T>::ListFn listOp(api::List<T> P::*member) {
  auto json = [member](const base::Context& ctx, CLI& c, const std::string& selector,
                       output::JsonEncoder& e) -> base::Error {
    return readReplies<Op>(selector, [&](bool, auto*... params) {
      return jsonPage<Op>(c, ctx, member, e, params...);
    });
  };
  auto table = [member](const base::Context& ctx, CLI& c, const std::string& selector,
                        output::TableRows<T>& rows) -> base::Error {
    const uint64_t wanted = membersShown(rows);
    api::CheckedTexts checked;
    return readReplies<Op>(selector, [&](bool, auto*... params) {
      return tablePage<Op>(c, ctx, member, rows, wanted, checked, params...);
    });
  };
  using Sink = typename resource<T>::ListFn::PageSink;
  // Its pages: one reply, or page after page for an operation with pages.
  auto pages = [member](const base::Context& ctx, CLI& c, const std::string& selector,
                        const Sink& sink) -> base::Error {
    if constexpr (detail::OpOf<decltype(Op)>::kArity == 1) {
      base::Result<P> got = request<Op>(c, ctx);
      if (!got.ok()) return got.error();
      sink((*got).*member);
      return {};
    } else {
      detail::RecordArg<Op, 0> params;
      if constexpr (requires { params.label_selector; }) {
        if (!selector.empty()) params.label_selector = selector;
      }
      if constexpr (requires { params.page; }) {
        return eachListPage<Op>(c, ctx, std::move(params), member, sink);
      } else {
        base::Result<P> got = request<Op>(c, ctx, &params);
        if (!got.ok()) return got.error();
        sink((*got).*member);
        return {};
      }
    }
  };
  auto items = [pages](const base::Context& ctx, CLI& c,
                       const std::string& selector) -> base::Result<std::vector<T>> {
    std::vector<T> all;
    base::Error err = pages(ctx, c, selector, [&](std::vector<T>& page) {
      if (all.empty()) {
        all = std::move(page);
      } else {
        for (T& item : page) all.push_back(std::move(item));
      }
    });
    if (err) return err;
    return all;
  };
  return typename resource<T>::ListFn(std::move(items), std::move(json), std::move(pages),
                                      std::move(table));
}

// The same with the reply's list member that the description names.
template <auto Op>
auto listOp() {
  return listOp<Op>(detail::ReplyOf<Op>::kItems);
}

}  // namespace vyr::cli
