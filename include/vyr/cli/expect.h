// The check of a typed reply: its payload, or one error that names the operation.
#pragma once

#include <optional>
#include <string_view>

#include "vyr/api/http.h"
#include "vyr/base/error.h"

namespace vyr::cli {

// The payload of a typed reply, or "unexpected API response for <label> (HTTP <status>)"
// when the reply carried none (another status below 400, or no JSON body).
template <class T>
base::Result<const T*> expect(const std::optional<T>& payload, const api::HttpResponse* resp,
                              std::string_view label) {
  if (payload) return &*payload;
  return base::Errorf("unexpected API response for {} (HTTP {})", label, resp ? resp->status : 0);
}

}  // namespace vyr::cli
