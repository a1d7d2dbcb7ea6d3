// The description of a list operation made from its typed reply: what the generated units
// write for each operation that lists items (ListOperation, list_read.h).
#pragma once

#include <cstddef>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "vyr/api/client.h"
#include "vyr/api/list_read.h"
#include "vyr/api/operation_of.h"

namespace vyr::api::detail {

// R is the typed reply, Params the parameter record (void: none), Send the request client's
// method, Parse the reply's parser and Success the status of its success reply.
template <class R, class Params, auto Send, auto Parse, int Success>
struct ListOf {
  using P = typename R::Payload;
  using Items = std::remove_cvref_t<decltype(std::declval<P&>().*R::kItems)>;
  using T = typename Items::value_type;

  static std::size_t itemsRow() {
    const auto fields = P::Fields();
    P probe;
    const void* want = &(probe.*R::kItems);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].member(&probe) == want) return i;
    }
    return fields.size();
  }

  static void makeItem(void* at) { new (at) T(); }
  static void dropItem(void* at) { static_cast<T*>(at)->~T(); }
  static void* makeReply() { return new P(); }
  static void dropReply(void* r) { delete static_cast<P*>(r); }
  static std::optional<int64_t> next(const void* r) {
    if constexpr (requires(const P& p) { p.meta.pagination.next_page; }) {
      return static_cast<const P*>(r)->meta.pagination.next_page;
    } else {
      (void)r;
      return std::nullopt;
    }
  }
  static std::size_t count(const void* r) { return (static_cast<const P*>(r)->*R::kItems).size(); }
  static void* at(void* r, std::size_t i) { return &(static_cast<P*>(r)->*R::kItems)[i]; }

  static base::Result<HttpResponse> send(ClientInterface& client, const base::Context& ctx,
                                         const void* given, const ListAsk& ask) {
    if constexpr (std::is_void_v<Params>) {
      (void)given;
      (void)ask;
      return (client.*Send)(ctx, EditorFns{});
    } else {
      Params params;
      if (given != nullptr) params = *static_cast<const Params*>(given);
      if constexpr (requires { params.label_selector; }) {
        if (!ask.selector.empty()) params.label_selector = std::string(ask.selector);
      }
      if constexpr (requires { params.page; }) {
        if (ask.page != 0) {
          params.page = ask.page;
          params.per_page = kPerPage;
        }
      }
      return (client.*Send)(ctx, &params, EditorFns{});
    }
  }

  // The reply checked as every operation's is, the payload moved into out.
  static base::Error parse(HttpResponse resp, void* out) {
    return TakeReply<R, Parse>(std::move(resp), R::kOperation, ReplyParts{.payload = out});
  }

  static ListOperation Make() {
    bool pages = false;
    bool selects = false;
    if constexpr (!std::is_void_v<Params>) {
      pages = requires(Params p) { p.page; };
      selects = requires(Params p) { p.label_selector; };
    }
    return ListOperation{R::kOperation, Success,   pages,      selects,   &P::Fields, itemsRow(),
                         &T::Fields,    sizeof(T), alignof(T), &makeItem, &dropItem,  &makeReply,
                         &dropReply,    &next,     &count,     &at,       &send,      &parse};
  }
};

}  // namespace vyr::api::detail
