// The request building shared by every operation's builder: the URL from the base URL,
// the path and its id, the query, and the JSON or raw body.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vyr/api/http.h"
#include "vyr/base/error.h"
#include "vyr/base/io.h"
#include "vyr/output/encoder.h"

namespace vyr::api {

// The URL of an operation: path (relative to the API root, with "{id}" where the id goes)
// resolved against the base URL server, then "?" and query when query is not empty.
base::Result<std::string> RequestURL(std::string_view server, std::string_view path,
                                     std::optional<int64_t> id, std::string_view query);

namespace detail {

// A request without a body.
base::Result<HttpRequest> NewRequest(std::string_view server, std::string_view method,
                                     std::string_view path, std::optional<int64_t> id,
                                     std::string_view query);

// A request with the body read whole from body and one Content-Type header.
base::Result<HttpRequest> NewRequestWithBody(std::string_view server, std::string_view method,
                                             std::string_view path, std::optional<int64_t> id,
                                             std::string_view query, std::string_view contentType,
                                             base::Reader& body);

template <class P>
std::string QueryOf(const P* params) {
  return params != nullptr ? params->Query() : std::string();
}

// The compact JSON text of a request body written by write, or the encoding failure.
base::Result<std::string> EncodeBody(const std::function<void(output::Encoder&)>& write);

// Encodes body as JSON and hands it, with the content type "application/json", to raw.
template <class B, class F>
base::Result<HttpRequest> WithJSONBody(const B& body, F&& raw) {
  base::Result<std::string> text = EncodeBody([&body](output::Encoder& e) { body.Encode(e); });
  if (!text) return text.error();
  base::StringReader r(std::move(*text));
  return raw("application/json", r);
}

}  // namespace detail
}  // namespace vyr::api
