// Resolving server references and the partial server update.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/resource/resource.h"
#include "cli/server/server.h"
#include "vyr/api/responses.h"

namespace vyr::cli {

namespace {
constexpr int64_t kServersPerPage = 50;
}  // namespace

base::Result<std::vector<api::Server>> listServers(CLI& c, const base::Context& ctx,
                                                   const std::string& selector,
                                                   const std::string& name) {
  base::Result<api::ClientWithResponses*> client = c.API();
  if (!client.ok()) return client.error();
  std::vector<api::Server> out;
  int64_t page = 1;
  for (;;) {
    api::ListServersParams params;
    params.page = page;
    params.per_page = kServersPerPage;
    if (!selector.empty()) params.label_selector = selector;
    if (!name.empty()) params.name = name;
    auto resp = (*client)->ListServersWithResponse(ctx, &params);
    if (!resp.ok()) return resp.error();
    auto payload = expect(resp->JSON200, &resp->HTTPResponse, "GET /servers");
    if (!payload.ok()) return payload.error();
    const api::ListServersPayload& p = **payload;
    out.insert(out.end(), p.servers.begin(), p.servers.end());
    const std::optional<int64_t>& next = p.meta.pagination.next_page;
    if (!next || *next <= page || p.servers.empty()) break;
    page = *next;
  }
  return out;
}

base::Result<api::Server> getServer(CLI& c, const base::Context& ctx, const std::string& ref) {
  base::Result<api::ClientWithResponses*> client = c.API();
  if (!client.ok()) return client.error();
  if (std::optional<int64_t> id = positiveID(ref)) {
    auto resp = (*client)->GetServerWithResponse(ctx, *id);
    if (!resp.ok()) return resp.error();
    auto payload = expect(resp->JSON200, &resp->HTTPResponse, "GET /servers/{id}");
    if (!payload.ok()) return payload.error();
    return (*payload)->server;
  }
  base::Result<std::vector<api::Server>> servers = listServers(c, ctx, "", ref);
  if (!servers.ok()) return servers.error();
  for (api::Server& s : *servers) {
    if (s.name == ref) return std::move(s);
  }
  return notFound("server", ref);
}

base::Result<serverTarget> serverRun(CLI& c, const base::Context& ctx, const std::string& ref) {
  base::Result<api::Server> server = getServer(c, ctx, ref);
  if (!server.ok()) return server.error();
  base::Result<api::ClientWithResponses*> client = c.API();
  if (!client.ok()) return client.error();
  return serverTarget{std::move(*server), *client};
}

base::Error updateServer(CLI& c, const base::Context& ctx, int64_t id,
                         const std::optional<output::LabelMap>& labels,
                         const std::optional<std::string>& name,
                         const std::optional<bool>& protection) {
  base::Result<api::ClientWithResponses*> client = c.API();
  if (!client.ok()) return client.error();
  api::UpdateServerJSONRequestBody body;
  if (labels) body.labels = api::Labels(*labels);
  if (name) body.name = *name;
  if (protection) {
    body.protection.emplace();
    body.protection->delete_ = *protection;
  }
  auto resp = (*client)->UpdateServerWithResponse(ctx, id, body);
  if (!resp.ok()) return resp.error();
  return expect(resp->JSON200, &resp->HTTPResponse, "PUT /servers/{id}").error();
}

}  // namespace vyr::cli
