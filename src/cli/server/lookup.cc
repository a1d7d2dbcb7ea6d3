// Resolving server references.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/resource/resource.h"
#include "cli/server/server.h"
#include "vyr/api/responses.h"

namespace vyr::cli {

base::Result<api::Server> getServer(CLI& c, const base::Context& ctx, const std::string& ref) {
  base::Result<Api*> client = c.API();
  if (!client.ok()) return client.error();
  if (std::optional<int64_t> id = positiveID(ref)) {
    return fetchOne<&Api::GetServerWithResponse>(c, ctx, *id, &api::GetServerPayload::server);
  }
  // The API's name filter narrows the list; only the exact comparison decides.
  api::ListServersParams params;
  params.name = ref;
  base::Result<std::vector<api::Server>> servers = listPages<&Api::ListServersWithResponse>(
      c, ctx, std::move(params), &api::ListServersPayload::servers);
  if (!servers.ok()) return servers.error();
  for (api::Server& s : *servers) {
    if (s.name == ref) return std::move(s);
  }
  return notFound("server", ref);
}

}  // namespace vyr::cli
