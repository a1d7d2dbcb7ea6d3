// Resolving server references.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/resource/call.h"
#include "cli/resource/kind.h"
#include "cli/resource/lists.h"
#include "cli/server/server.h"

namespace vyr::cli {

// Lists all servers across pages. An empty selector or name leaves that filter unset, so both
// empty lists every server.
base::Result<std::vector<api::Server>> listServers(CLI& c, const base::Context& ctx,
                                                   const std::string& selector,
                                                   const std::string& name) {
  api::ListServersParams params;
  if (!selector.empty()) params.label_selector = selector;
  if (!name.empty()) params.name = name;
  return listPages<&Api::ListServersWithResponse>(c, ctx, std::move(params));
}

// Resolves a reference as an ID or an exact name. When positiveID yields an ID, the server is
// fetched directly and the name lookup is skipped. Otherwise the first server in list order whose
// name equals the reference is returned, or notFound if none does.
base::Result<api::Server> getServer(CLI& c, const base::Context& ctx, const std::string& ref) {
  // The client first, so a missing token fails before the reference is looked at.
  base::Result<Api*> client = c.API();
  if (!client.ok()) return client.error();
  if (std::optional<int64_t> id = positiveID(ref)) {
    return fetchOne<&Api::GetServerWithResponse>(c, ctx, *id);
  }
  // The API's name filter narrows the list; only the exact comparison decides.
  base::Result<std::vector<api::Server>> servers = listServers(c, ctx, "", ref);
  if (!servers.ok()) return servers.error();
  for (api::Server& s : *servers) {
    if (s.name == ref) return std::move(s);
  }
  return notFound("server", ref);
}

// An empty reference yields an empty optional with no API call; otherwise the server must resolve,
// and its ID is returned.
base::Result<std::optional<int64_t>> optionalServerID(CLI& c, const base::Context& ctx,
                                                      const std::string& ref) {
  if (ref.empty()) return std::optional<int64_t>();
  base::Result<api::Server> server = getServer(c, ctx, ref);
  if (!server.ok()) return server.error();
  return std::optional<int64_t>(server->id);
}

// Resolves the server and pairs it with the API client for callers that need both.
base::Result<ServerTarget> serverRun(CLI& c, const base::Context& ctx, const std::string& ref) {
  base::Result<api::Server> server = getServer(c, ctx, ref);
  if (!server.ok()) return server.error();
  base::Result<Api*> client = c.API();
  if (!client.ok()) return client.error();
  return ServerTarget{std::move(*server), *client};
}

}  // namespace vyr::cli
