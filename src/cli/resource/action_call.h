// The calls whose reply starts an action: the action it carries, checked under a label that
// names what was asked (the operation's own, an action name such as "poweron", a command word).
#pragma once

#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "cli/expect.h"
#include "cli/resource/call.h"
#include "vyr/api/types.h"
#include "vyr/base/context.h"
#include "vyr/base/error.h"
#include "vyr/cli/cli.h"

namespace vyr::cli {

namespace detail {

// op sent, then the action of its reply under label; op's payload holds an action.
base::Result<api::Action> startAction(CLI& c, const base::Context& ctx,
                                      const api::OperationInfo& op, const api::OperationArgs& args,
                                      std::string_view label);

}  // namespace detail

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

// Op sent, then the action of its reply; the reply's faults named by label (a command word).
template <auto Op, class... A>
base::Result<api::Action> startActionAs(CLI& c, const base::Context& ctx, std::string_view label,
                                        A&&... args) {
  using O = api::Operation<Op>;
  static_assert(std::is_same_v<decltype(detail::PayloadOf<Op>::action), api::Action>);
  return detail::startAction(c, ctx, *O::Info, O::Args(std::forward<A>(args)...), label);
}

// The same under the operation's label (the last segment of its path, such as "poweron").
template <auto Op, class... A>
base::Result<api::Action> startAction(CLI& c, const base::Context& ctx, A&&... args) {
  return startActionAs<Op>(c, ctx, api::Operation<Op>::Info->action, std::forward<A>(args)...);
}

// request under the operation's label (the last segment of its path): the success payload or
// the first error.
template <auto Op, class... A>
auto requestAction(CLI& c, const base::Context& ctx, A&&... args) {
  return detail::requestAs<Op>(c, ctx, api::Operation<Op>::Info->action, std::forward<A>(args)...);
}

}  // namespace vyr::cli
