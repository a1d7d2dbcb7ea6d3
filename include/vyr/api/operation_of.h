// The reply half of an operation described as data (OperationInfo): what the generated units
// write for each operation.
#pragma once

#include <string_view>
#include <utility>

#include "vyr/api/error.h"
#include "vyr/api/http.h"
#include "vyr/api/operation.h"
#include "vyr/base/error.h"

namespace vyr::api::detail {

// The take of an operation whose typed reply is R, which Parse decodes.
template <class R, auto Parse>
base::Error TakeReply(HttpResponse resp, std::string_view label, const ReplyParts& parts) {
  base::Result<R> got = Parse(std::move(resp));
  if (!got.ok()) return got.error();
  if constexpr (requires { typename R::Payload; }) {
    if (!got->payload()) return UnexpectedResponse(label, got->HTTPResponse.status);
    typename R::Payload& payload = *got->payload();
    if constexpr (requires { payload.action; }) {
      if (parts.action != nullptr) *parts.action = std::move(payload.action);
    }
    if (parts.payload != nullptr) {
      *static_cast<typename R::Payload*>(parts.payload) = std::move(payload);
    }
  } else {
    (void)label;
    (void)parts;
  }
  return {};
}

}  // namespace vyr::api::detail
