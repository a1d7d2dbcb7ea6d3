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
#include "vyr/api/operation.h"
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

// The success payload of Op (void: none).
template <auto Op>
using PayloadOf = typename api::Operation<Op>::Payload;

// Sends op through the run's client (api::Request): the client's error, else the request's.
base::Error sendOperation(CLI& c, const base::Context& ctx, const api::OperationInfo& op,
                          const api::OperationArgs& args, std::string_view label,
                          const api::ReplyParts& parts);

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

// Sends Op as its description in the API layer does (api::OperationInfo), with the typed
// method's own arguments: the client's error, the send error, the reply's error, or
// "unexpected API response for <label> (HTTP <status>)" when the reply has no payload; the
// parts of the payload that parts points to are moved there. No typed reply is made here.
template <auto Op, class... A>
base::Error requestParts(CLI& c, const base::Context& ctx, std::string_view label,
                         const api::ReplyParts& parts, A&&... args) {
  using O = api::Operation<Op>;
  return detail::sendOperation(c, ctx, *O::Info, O::Args(std::forward<A>(args)...), label, parts);
}

namespace detail {

// request with the reply checked under label.
template <auto Op, class... A>
auto requestAs(CLI& c, const base::Context& ctx, std::string_view label, A&&... args) {
  using P = PayloadOf<Op>;
  if constexpr (std::is_void_v<P>) {
    return requestParts<Op>(c, ctx, label, {}, std::forward<A>(args)...);
  } else {
    P payload;
    if (base::Error err =
            requestParts<Op>(c, ctx, label, {.payload = &payload}, std::forward<A>(args)...)) {
      return base::Result<P>(std::move(err));
    }
    return base::Result<P>(std::move(payload));
  }
}

}  // namespace detail

// The success payload of Op's reply, checked under the operation's label, or the first error.
// For an operation without payload only the error (the sender has already turned an error
// status into the API's error).
template <auto Op, class... A>
auto request(CLI& c, const base::Context& ctx, A&&... args) {
  return detail::requestAs<Op>(c, ctx, api::Operation<Op>::Info->label, std::forward<A>(args)...);
}

// request's error alone: the reply checked as request checks it, its payload not kept.
template <auto Op, class... A>
base::Error requestError(CLI& c, const base::Context& ctx, A&&... args) {
  return requestParts<Op>(c, ctx, api::Operation<Op>::Info->label, {}, std::forward<A>(args)...);
}

// One item fetched by ID through Op, whose reply holds it in member.
template <auto Op, class P, class T>
base::Result<T> fetchOne(CLI& c, const base::Context& ctx, int64_t id, T P::*member) {
  static_assert(std::is_same_v<P, detail::PayloadOf<Op>>);
  P got;
  if (base::Error err =
          requestParts<Op>(c, ctx, api::Operation<Op>::Info->label, {.payload = &got}, id)) {
    return err;
  }
  return std::move(got.*member);
}

// The same with the reply's item member that the description names.
template <auto Op>
auto fetchOne(CLI& c, const base::Context& ctx, int64_t id) {
  return fetchOne<Op>(c, ctx, id, api::Operation<Op>::Item);
}

// Waits for the action a reply may carry (none: nothing is waited for or announced).
base::Error waitFor(CLI& c, const base::Context& ctx, const std::optional<api::Action>& action);

// The same for a reply that carries output found nowhere else (a root password is shown only
// once): when the wait fails or is interrupted, kept is printed first, then the wait's error
// is returned as it is. Empty kept prints nothing.
base::Error waitKeeping(CLI& c, const base::Context& ctx, const api::Action* action,
                        std::string_view kept);

}  // namespace vyr::cli
