/*
 * Implements the out-of-line resource calls: sending an operation description through the run's
 * client, starting an action from its reply, and waiting on an action. startAction builds on
 * sendOperation, and the wait helpers hand the CLI's wait a pointer that is null when there is no
 * action.
 */
#include "cli/resource/call.h"

#include <optional>
#include <utility>

#include "cli/resource/action_call.h"

namespace vyr::cli {

base::Error detail::sendOperation(CLI& c, const base::Context& ctx, const api::OperationInfo& op,
                                  const api::OperationArgs& args, std::string_view label,
                                  const api::ReplyParts& parts) {
  base::Result<Api*> client = c.API();
  if (!client.ok()) return client.error();
  return api::Request(*(**client).ClientInterface, ctx, op, args, label, parts);
}

base::Result<api::Action> detail::startAction(CLI& c, const base::Context& ctx,
                                              const api::OperationInfo& op,
                                              const api::OperationArgs& args,
                                              std::string_view label) {
  std::optional<api::Action> action;
  // ReplyParts points the send at action, which it fills from the reply; any error returns before
  // action is read.
  if (base::Error err = sendOperation(c, ctx, op, args, label, {.action = &action})) return err;
  return std::move(*action);
}

base::Error waitFor(CLI& c, const base::Context& ctx, const std::optional<api::Action>& action) {
  // An absent action becomes a null pointer.
  return c.wait(ctx, action ? &*action : nullptr);
}

base::Error waitKeeping(CLI& c, const base::Context& ctx, const api::Action* action,
                        std::string_view kept) {
  base::Error err = c.wait(ctx, action);
  // The output goes before the error, which stays the command's result whatever the write gives.
  if (err && !kept.empty()) c.Out->Write(kept).Ignore();
  return err;
}

}  // namespace vyr::cli
