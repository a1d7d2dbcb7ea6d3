/*
 * Sends an operation's request, then lets the operation take the reply.
 */
#include "vyr/api/operation.h"

#include <utility>

namespace vyr::api {

base::Error Request(ClientInterface& client, const base::Context& ctx, const OperationInfo& op,
                    const OperationArgs& args, std::string_view label, const ReplyParts& parts) {
  base::Result<HttpResponse> resp = op.send(client, ctx, args);
  // A failed send returns its error; take never runs.
  if (!resp.ok()) return resp.error();
  return op.take(std::move(*resp), label, parts);
}

}  // namespace vyr::api
