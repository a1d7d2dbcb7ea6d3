#include "vyr/api/reply.h"

#include <memory>
#include <utility>

#include "vyr/api/json.h"
#include "vyr/api/json_free.h"
#include "vyr/api/responses.h"

namespace vyr::api {

bool IsJSONReply(const HttpResponse& resp) {
  return HeaderValue(resp.headers, "Content-Type").find("json") != std::string_view::npos;
}

namespace {

// A reply beyond the reading limits is refused before it is decoded, in the words of the
// other size limits of replies.
base::Error refuseShape(std::string_view body) {
  switch (CheckShape(body)) {
    case ShapeFault::kNone:
      return {};
    case ShapeFault::kTooDeep:
      return base::NewError("json: exceeded max depth");
    case ShapeFault::kTooManyValues:
      return base::Errorf("the API's reply is too large (more than {} values)", kMaxJSONValues);
    case ShapeFault::kTooManyObjects:
      return base::Errorf("the API's reply is too large (more than {} objects)", kMaxJSONObjects);
  }
  return {};
}

}  // namespace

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
  // The straight reader stops at the same limits, so a reply beyond them comes here.
  if (base::Error err = refuseShape(body)) return err;
  KeyOrder order;
  base::Result<nlohmann::json> j = ParseJSON(body, &order);
  if (!j) return j.error();
  KeyOrder::Scope scope(order);
  FreesTree<nlohmann::json> freed(*j);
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
