#include "vyr/api/reply.h"

#include <memory>
#include <utility>

#include "vyr/api/responses.h"

namespace vyr::api {

bool IsJSONReply(const HttpResponse& resp) {
  return HeaderValue(resp.headers, "Content-Type").find("json") != std::string_view::npos;
}

base::Result<ClientWithResponses> NewClientWithResponses(
    std::string_view server, const std::vector<ClientSetupFn>& options) {
  base::Result<Client> c = NewClient(server, options);
  if (!c) return c.error();
  ClientWithResponses typed;
  typed.ClientInterface = std::make_shared<Client>(std::move(*c));
  return typed;
}

}  // namespace vyr::api
