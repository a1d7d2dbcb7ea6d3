// Turning an HTTP reply into an operation's typed reply: the payload of the operation's
// success status for a JSON body, the API's error body for any other JSON body.
#pragma once

#include <string_view>
#include <utility>

#include "vyr/api/http.h"
#include "vyr/api/json.h"
#include "vyr/base/error.h"

namespace vyr::api {

// True when the reply's Content-Type (its first value) contains "json", case-sensitively.
bool IsJSONReply(const HttpResponse& resp);

namespace detail {

// The typed reply R of resp, with the payload member Payload decoded for the success
// status. R has the members Body, HTTPResponse and JSONDefault.
template <class R, auto Payload>
base::Result<R> ParseReply(HttpResponse resp, int success) {
  R r;
  bool json = IsJSONReply(resp);
  int status = resp.status;
  // The body moves into Body: the HTTP response's own body counts as read.
  r.Body = std::move(resp.body);
  resp.body.clear();
  r.HTTPResponse = std::move(resp);
  if (!json) return r;
  if (status == success) {
    using P = typename std::remove_reference_t<decltype(r.*Payload)>::value_type;
    base::Result<P> p = DecodeJSON<P>(r.Body);
    if (!p) return p.error();
    (r.*Payload) = std::move(*p);
    return r;
  }
  auto e = DecodeJSON<typename decltype(r.JSONDefault)::value_type>(r.Body);
  if (!e) return e.error();
  r.JSONDefault = std::move(*e);
  return r;
}

// The typed reply R of an operation whose success status has no content.
template <class R>
base::Result<R> ParseReplyWithoutPayload(HttpResponse resp, int success) {
  R r;
  bool json = IsJSONReply(resp) && resp.status != success;
  r.Body = std::move(resp.body);
  resp.body.clear();
  r.HTTPResponse = std::move(resp);
  if (!json) return r;
  auto e = DecodeJSON<typename decltype(r.JSONDefault)::value_type>(r.Body);
  if (!e) return e.error();
  r.JSONDefault = std::move(*e);
  return r;
}

// The request client's result handed to parse; a send error is returned unchanged.
template <class R>
base::Result<R> Parsed(base::Result<HttpResponse> resp, base::Result<R> (*parse)(HttpResponse)) {
  if (!resp) return resp.error();
  return parse(std::move(*resp));
}

}  // namespace detail
}  // namespace vyr::api
