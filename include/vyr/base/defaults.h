#pragma once

#include <string_view>

namespace vyr::base {

// The provider's public API base URL, used when neither a flag, the environment nor the
// chosen context names an endpoint.
inline constexpr std::string_view kDefaultEndpoint = "https://api.tavrin.cloud/v1";

}  // namespace vyr::base
