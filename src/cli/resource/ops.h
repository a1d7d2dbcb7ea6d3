// Typed API calls for resource groups: one operation sent through the run's client, its
// reply checked under the operation's own label, the action a reply carries, the paged
// lists, and the record callbacks bound to one operation each.
//
// An operation is named by its typed method of the client, `&Api::GetVolumeWithResponse`;
// the arguments after the run context are the operation's own (ID, parameters, body).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "cli/expect.h"
#include "cli/resource/record.h"
#include "vyr/api/record_transcode.h"
#include "vyr/api/reply.h"
#include "vyr/api/responses.h"
#include "vyr/base/context.h"
#include "vyr/base/error.h"
#include "vyr/cli/cli.h"

namespace vyr::cli {

using Api = api::ClientWithResponses;

namespace detail {

// What a typed method of the client takes after the run context, and what it replies.
template <class F>
struct OpOf;
template <class R, class... A>
struct OpOf<base::Result<R> (Api::*)(const base::Context&, A...)> {
  using Reply = R;
  // The number of arguments after the context, the request editors included.
  static constexpr std::size_t kArity = sizeof...(A);
  template <std::size_t I>
  using Arg = std::remove_cvref_t<std::tuple_element_t<I, std::tuple<A...>>>;
};

template <auto Op>
using ReplyOf = typename OpOf<decltype(Op)>::Reply;

// The record that an operation's I-th argument points to or refers to.
template <auto Op, std::size_t I>
using RecordArg =
    std::remove_cv_t<std::remove_pointer_t<typename OpOf<decltype(Op)>::template Arg<I>>>;

}  // namespace detail

// Sends Op through the run's client: the client's error, the send error, or the typed reply.
template <auto Op, class... A>
base::Result<detail::ReplyOf<Op>> call(CLI& c, const base::Context& ctx, A&&... args) {
  base::Result<Api*> client = c.API();
  if (!client.ok()) return client.error();
  return ((**client).*Op)(ctx, std::forward<A>(args)..., api::EditorFns{});
}

// Sends Op's request without decoding the reply: the client's error, the send error, or the
// HTTP reply, which api::Operation<Op>::Parse turns into what call gives.
template <auto Op, class... A>
base::Result<api::HttpResponse> send(CLI& c, const base::Context& ctx, A&&... args) {
  base::Result<Api*> client = c.API();
  if (!client.ok()) return client.error();
  api::ClientInterface& raw = *(**client).ClientInterface;
  return (raw.*api::Operation<Op>::Send)(ctx, std::forward<A>(args)..., api::EditorFns{});
}

// call, then expect under the operation's label: the success payload or the first error.
// For an operation without payload only the error (the sender has already turned an
// error status into the API's error).
template <auto Op, class... A>
auto request(CLI& c, const base::Context& ctx, A&&... args) {
  if constexpr (requires { typename detail::ReplyOf<Op>::Payload; }) {
    return expect(call<Op>(c, ctx, std::forward<A>(args)...));
  } else {
    return call<Op>(c, ctx, std::forward<A>(args)...).error();
  }
}

// The action of a reply whose payload carries one; without the payload the error of
// expect under label (the operation, an action name such as "poweron", a command word).
template <class P>
base::Result<api::Action> actionFrom(const std::optional<P>& payload, const api::HttpResponse* resp,
                                     std::string_view label) {
  base::Result<const P*> got = expect(payload, resp, label);
  if (!got.ok()) return got.error();
  return (*got)->action;
}

// The same over the result of call: its error, else the action of the reply.
template <class R>
base::Result<api::Action> actionFrom(const base::Result<R>& reply, std::string_view label) {
  if (!reply.ok()) return reply.error();
  return actionFrom(reply->payload(), &reply->HTTPResponse, label);
}

// call, then the action of its reply under the operation's label (the last segment of its
// path, such as "poweron").
template <auto Op, class... A>
base::Result<api::Action> startAction(CLI& c, const base::Context& ctx, A&&... args) {
  return actionFrom(call<Op>(c, ctx, std::forward<A>(args)...), detail::ReplyOf<Op>::kLabel);
}

// call, then expect under the operation's label (the last segment of its path): the success
// payload or the first error.
template <auto Op, class... A>
auto requestAction(CLI& c, const base::Context& ctx, A&&... args) {
  return expect(call<Op>(c, ctx, std::forward<A>(args)...), detail::ReplyOf<Op>::kLabel);
}

// Waits for the action a reply may carry (none: nothing is waited for or announced).
base::Error waitFor(CLI& c, const base::Context& ctx, const std::optional<api::Action>& action);

// The repeatable --label flag of the commands that create an item.
void addLabelFlag(cmd::Command& c, std::vector<std::string>* values);

// The labels member of a create body from the --label values: ParseLabels' error, else the
// labels, left out of the body (null) when none was given.
base::Result<api::Labels> parseLabelFlags(const std::vector<std::string>& values);

// --- paged lists ---------------------------------------------------------------------------

inline constexpr int64_t kPerPage = 50;

// The most reply text the pages of one list may hold together. A list is held whole before it
// is printed: records of large texts take about twice their text in a table, 1.4 times as
// JSON and 3 times as YAML, records of many small values (a page of a million labels) up to 22
// and 30 times. At this bound a list stays near a gigabyte, below 8 in the worst form, while a
// list of the most items the lists allow, at a few kilobytes each, fits.
inline constexpr std::size_t kMaxListBytes = std::size_t{256} << 20;

// What one page told: how many items it held, the reply's next page, and the length of the
// reply's text.
struct PageEnd {
  std::size_t items = 0;
  std::optional<int64_t> next;
  std::size_t bytes = 0;
};

// Fetches page 1 upward until a page comes back empty, without a next page, or with a next
// page not larger than itself; the first error ends it.
base::Error eachPage(const std::function<base::Result<PageEnd>(int64_t page)>& fetch);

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

// --- callbacks bound to one operation -------------------------------------------------------

// The list callback of Op, whose reply holds the items in member: a non-empty selector goes
// to the API as label_selector; an operation with pages is read page by page.
// Its JSON form writes the same items straight from the replies (jsonPage), page by page
// as the list reads them.
template <auto Op, class P, class T>
typename resource<T>::ListFn listOp(api::List<T> P::*member) {
  auto json = [member](const base::Context& ctx, CLI& c, const std::string& selector,
                       output::JsonEncoder& e) -> base::Error {
    if constexpr (detail::OpOf<decltype(Op)>::kArity == 1) {
      return jsonPage<Op>(c, ctx, member, e).error();
    } else {
      detail::RecordArg<Op, 0> params;
      if constexpr (requires { params.label_selector; }) {
        if (!selector.empty()) params.label_selector = selector;
      }
      if constexpr (requires { params.page; }) {
        bool first = true;
        return eachPage([&](int64_t page) -> base::Result<PageEnd> {
          // The pages before this one are checked and final: the indent may begin afresh
          // where they end.
          if (!first) e.Settle();
          first = false;
          params.page = page;
          params.per_page = kPerPage;
          return jsonPage<Op>(c, ctx, member, e, &params);
        });
      } else {
        return jsonPage<Op>(c, ctx, member, e, &params).error();
      }
    }
  };
  using Sink = typename ListCallback<T>::PageSink;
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
  return typename resource<T>::ListFn(std::move(items), std::move(json), std::move(pages));
}

// The same with the reply's list member that the description names.
template <auto Op>
auto listOp() {
  return listOp<Op>(detail::ReplyOf<Op>::kItems);
}

// One item fetched by ID through Op, whose reply holds it in member.
template <auto Op, class P, class T>
base::Result<T> fetchOne(CLI& c, const base::Context& ctx, int64_t id, T P::*member) {
  base::Result<P> got = request<Op>(c, ctx, id);
  if (!got.ok()) return got.error();
  return std::move((*got).*member);
}

// The same with the reply's item member that the description names.
template <auto Op>
auto fetchOne(CLI& c, const base::Context& ctx, int64_t id) {
  return fetchOne<Op>(c, ctx, id, detail::ReplyOf<Op>::kItem);
}

// The item read again by its ID through Op, whose reply holds it in member; the item as it
// was when that read fails.
template <auto Op, class P, class T>
T reread(CLI& c, const base::Context& ctx, T item, T P::*member) {
  base::Result<T> fresh = fetchOne<Op>(c, ctx, item.id, member);
  if (!fresh.ok()) return item;
  return std::move(fresh).value();
}

// The same with the reply's item member that the description names.
template <auto Op, class T>
T reread(CLI& c, const base::Context& ctx, T item) {
  return reread<Op>(c, ctx, std::move(item), detail::ReplyOf<Op>::kItem);
}

// Sends the create operation Op with body, then waits for the action its reply carries (if
// the operation has one): the created item, which the reply holds in member.
template <auto Op, class Body, class P, class T>
base::Result<T> createOne(CLI& c, const base::Context& ctx, const Body& body, T P::*member) {
  base::Result<P> created = request<Op>(c, ctx, body);
  if (!created.ok()) return created.error();
  if constexpr (requires { created->action; }) {
    if (base::Error err = waitFor(c, ctx, created->action)) return err;
  }
  return std::move((*created).*member);
}

// The same with the reply's item member that the description names.
template <auto Op, class Body>
auto createOne(CLI& c, const base::Context& ctx, const Body& body) {
  return createOne<Op>(c, ctx, body, detail::ReplyOf<Op>::kItem);
}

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
  return getByID<Op>(r, detail::ReplyOf<Op>::kItem);
}

// The del callback of Op: the action its reply carries (checked under the operation's
// label), or none when the operation replies without payload. Query parameters, if the
// operation has any, are not sent.
template <auto Op>
auto deleteOp() {
  return
      [](const base::Context& ctx, CLI& c, int64_t id) -> base::Result<std::optional<api::Action>> {
        using R = detail::ReplyOf<Op>;
        base::Result<R> reply = [&] {
          if constexpr (detail::OpOf<decltype(Op)>::kArity == 3) {
            return call<Op>(c, ctx, id, nullptr);
          } else {
            return call<Op>(c, ctx, id);
          }
        }();
        if constexpr (requires { typename R::Payload; }) {
          base::Result<api::Action> action = actionFrom(reply, R::kOperation);
          if (!action.ok()) return action.error();
          return std::optional<api::Action>(std::move(action).value());
        } else {
          if (!reply.ok()) return reply.error();
          return std::optional<api::Action>();
        }
      };
}

// The update function of Op: a body of the members set (labels sent whole, also empty),
// the reply checked under the operation's label and not used.
template <auto Op>
UpdateFn updateOp() {
  return [](const base::Context& ctx, CLI& c, int64_t id, const UpdateFields& u) -> base::Error {
    detail::RecordArg<Op, 1> body;
    if constexpr (requires { body.labels; }) {
      if (u.labels) body.labels = api::Labels(*u.labels);
    }
    if constexpr (requires { body.name; }) {
      if (u.name) body.name = *u.name;
    }
    if constexpr (requires { body.protection; }) {
      if (u.protection) body.protection.emplace().delete_ = *u.protection;
    }
    return request<Op>(c, ctx, id, body).error();
  };
}

// Binds the record's setLabels to Op, and setProt too when Op's body has protection;
// returns the update function for the group's own commands.
template <auto Op, class T>
UpdateFn bindUpdate(resource<T>& r) {
  UpdateFn update = updateOp<Op>();
  r.setLabels = [update](const base::Context& ctx, CLI& c, int64_t id, const LabelMap& labels) {
    UpdateFields u;
    u.labels = labels;
    return update(ctx, c, id, u);
  };
  if constexpr (requires(detail::RecordArg<Op, 1> body) { body.protection; }) {
    r.setProt = [update](const base::Context& ctx, CLI& c, int64_t id, bool enable) {
      UpdateFields u;
      u.protection = enable;
      return update(ctx, c, id, u);
    };
  }
  return update;
}

}  // namespace vyr::cli
