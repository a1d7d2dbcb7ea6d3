// The server helpers that other groups share: resolving a server reference, and changing
// the reverse DNS entry of a primary IP. Nothing here depends on the server commands.
#pragma once

#include <string>
#include <string_view>

namespace vyr::cli {

// The body of a reverse DNS change: {"dns_ptr":null} for an empty hostname (the API's
// default entry), else the hostname as a JSON string, escaped like every request body.
std::string dnsPtrBody(std::string_view hostname);

}  // namespace vyr::cli
