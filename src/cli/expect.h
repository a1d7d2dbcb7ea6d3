// The check of a typed reply: its payload, or one error that names the operation.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "vyr/api/http.h"
#include "vyr/base/error.h"

namespace vyr::cli {

// "unexpected API response for <label> (HTTP <status>)".
base::Error unexpectedResponse(std::string_view label, int status);

// The payload of a typed reply, or "unexpected API response for <label> (HTTP <status>)"
// when the reply carried none (another status below 400, or no JSON body).
template <class T>
base::Result<const T*> expect(const std::optional<T>& payload, const api::HttpResponse* resp,
                              std::string_view label) {
  if (payload) return &*payload;
  return unexpectedResponse(label, resp ? resp->status : 0);
}

// The same over a sent operation's result: its error, else the payload of its reply, named
// in the error by the operation ("GET /volumes/{id}") unless another label is given.
template <class R>
requires requires(R r) {
  r.payload();
  R::kOperation;
}
base::Result<typename R::Payload> expect(base::Result<R> reply,
                                         std::string_view label = R::kOperation) {
  if (!reply.ok()) return reply.error();
  if (reply->payload()) return std::move(*reply->payload());
  return unexpectedResponse(label, reply->HTTPResponse.status);
}

}  // namespace vyr::cli
