// The server helpers that other groups share: resolving a server reference, and changing
// the reverse DNS entry of a primary IP. Nothing here depends on the server commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vyr/api/types.h"
#include "vyr/base/context.h"
#include "vyr/base/error.h"
#include "vyr/cli/cli.h"

namespace vyr::api {
class ClientWithResponses;
}

namespace vyr::cli {

// Every server, page by page (50 a page), narrowed by the label selector and the name when
// they are not empty. An error on any page discards the pages already read.
base::Result<std::vector<api::Server>> listServers(CLI& c, const base::Context& ctx,
                                                   const std::string& selector,
                                                   const std::string& name);

// The server a reference names: a positive decimal number is fetched as an ID (no fall-back
// to names); any other text is the first server of that exact name in the list filtered by
// it, else "server not found: <ref>".
base::Result<api::Server> getServer(CLI& c, const base::Context& ctx, const std::string& ref);

// The ID of the server that an optional flag names, for the optional server member of a
// request body: none when the flag is empty, else getServer's.
base::Result<std::optional<int64_t>> optionalServerID(CLI& c, const base::Context& ctx,
                                                      const std::string& ref);

// A resolved server and the run's API client.
struct ServerTarget {
  api::Server server;
  api::ClientWithResponses* client = nullptr;
};

// getServer, then the API client.
base::Result<ServerTarget> serverRun(CLI& c, const base::Context& ctx, const std::string& ref);

}  // namespace vyr::cli
