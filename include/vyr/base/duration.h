// Durations as typed on the command line and as printed (500ms, 1m30s, 1h0m0s).
#pragma once

#include <string>
#include <string_view>

#include "vyr/base/context.h"
#include "vyr/base/error.h"

namespace vyr::base {

// Parses an optional sign and one or more decimal numbers, each with an optional fraction
// and a unit among ns, us (µs), ms, s, m, h; "0" needs no unit.
Result<Duration> ParseDuration(std::string_view s);

// Hours, minutes and seconds with unit letters, leading zero units left out; below one
// second in ms, µs or ns; zero is "0s".
std::string FormatDuration(Duration d);

}  // namespace vyr::base
