// File arguments: a path read whole, or "-" for standard input.
#pragma once

#include <string>
#include <string_view>

#include "vyr/base/error.h"
#include "vyr/base/io.h"

namespace vyr::output {

// "-" reads in to its end (a read failure is returned unchanged). Any other text is a path
// (relative to the working directory), read whole and closed at once; a failure to open
// or read it is a usage error with the system's error text.
base::Result<std::string> ReadFileArg(base::Reader& in, std::string_view path);

}  // namespace vyr::output
