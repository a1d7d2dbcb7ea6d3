// Label selectors tested on the client: the image list request carries none.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "vyr/base/error.h"

namespace vyr::cli {

// Whether the labels satisfy every comma-separated term of the selector: "k=v", "k==v",
// "k!=v", "k" and "!k", compared byte for byte. An empty selector holds for every map.
bool MatchSelector(std::string_view selector, const std::map<std::string, std::string>& labels);

// The usage error for a selector that MatchSelector cannot test (a set-based term such as
// "env in (a,b)", which splitting at commas would misread); none for any other selector.
base::Error checkClientSelector(std::string_view selector);

}  // namespace vyr::cli
