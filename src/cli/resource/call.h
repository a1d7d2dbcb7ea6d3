// Typed API calls for resource groups: one operation sent through the run's client, its
// reply checked under the operation's own label, one item fetched by ID. The calls whose reply
// starts an action are in action_call.h.
//
// An operation is named by its typed method of the client, `&Api::GetVolumeWithResponse`;
// the arguments after the run context are the operation's own (ID, parameters, body).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "cli/expect.h"
#include "vyr/api/typed_client.h"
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

// request's error alone: the reply checked as request checks it, its payload not kept.
template <auto Op, class... A>
base::Error requestError(CLI& c, const base::Context& ctx, A&&... args) {
  using Reply = detail::ReplyOf<Op>;
  base::Result<Reply> reply = call<Op>(c, ctx, std::forward<A>(args)...);
  if (!reply.ok()) return reply.error();
  if constexpr (requires { typename Reply::Payload; }) {
    if (!reply->payload()) return unexpectedResponse(Reply::kOperation, reply->HTTPResponse.status);
  }
  return {};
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

// Waits for the action a reply may carry (none: nothing is waited for or announced).
base::Error waitFor(CLI& c, const base::Context& ctx, const std::optional<api::Action>& action);

// The same for a reply that carries output found nowhere else (a root password is shown only
// once): when the wait fails or is interrupted, kept is printed first, then the wait's error
// is returned as it is. Empty kept prints nothing.
base::Error waitKeeping(CLI& c, const base::Context& ctx, const api::Action* action,
                        std::string_view kept);

}  // namespace vyr::cli
