// Pieces of URLs and the masking of secrets, for the sender's errors and debug trace.
#pragma once

#include <string>
#include <string_view>

#include "vyr/base/redact.h"

namespace vyr::http {

// The URL pieces and the masking of user information, shared with every other place that
// shows an endpoint.
using base::kMasked;
using base::RedactURL;
using base::SplitURL;
using base::URLParts;

// The text with the value of every JSON member named "password", "root_password" or "wss_url",
// in any letter case, replaced by the marker in quotes; other bytes unchanged, also in text
// that is not JSON.
std::string MaskSecrets(std::string_view text);

}  // namespace vyr::http
