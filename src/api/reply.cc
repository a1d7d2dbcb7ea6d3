#include "vyr/api/reply.h"

#include <memory>
#include <utility>

#include "vyr/api/responses.h"

namespace vyr::api {

bool IsJSONReply(const HttpResponse& resp) {
  return HeaderValue(resp.headers, "Content-Type").find("json") != std::string_view::npos;
}

namespace detail {

base::Error FillReply(HttpResponse resp, int success, std::string& body, HttpResponse& http,
                      std::optional<ErrorResponse>& def, PayloadSlot payload) {
  bool json = IsJSONReply(resp);
  int status = resp.status;
  body = std::move(resp.body);
  resp.body.clear();
  http = std::move(resp);
  if (!json || (payload.member == nullptr && status == success)) return {};
  if (status == success && payload.scan != nullptr && payload.scan(payload.member, body)) return {};
  base::Result<nlohmann::json> j = ParseJSON(body);
  if (!j) return j.error();
  if (status == success) return payload.decode(payload.member, *j);
  return def.emplace().Decode(*j);
}

}  // namespace detail

base::Result<ClientWithResponses> NewClientWithResponses(
    std::string_view server, const std::vector<ClientSetupFn>& options) {
  base::Result<Client> c = NewClient(server, options);
  if (!c) return c.error();
  ClientWithResponses typed;
  typed.ClientInterface = std::make_shared<Client>(std::move(*c));
  return typed;
}

}  // namespace vyr::api
