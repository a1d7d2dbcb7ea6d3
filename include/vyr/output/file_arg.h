// File arguments: a path read whole, or "-" for standard input.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "vyr/base/context.h"
#include "vyr/base/error.h"
#include "vyr/base/io.h"

namespace vyr::output {

// "-" reads in to its end (a read failure is returned unchanged). Any other text is a path
// (relative to the working directory), read whole and closed at once; a failure to open
// or read it is a usage error with the system's error text.
// At most kMaxFileArg bytes are read; more is an error. With a context, a read that waits
// (a pipe, a FIFO) ends with the context's error once it is cancelled.
base::Result<std::string> ReadFileArg(base::Reader& in, std::string_view path,
                                      const base::Context* ctx = nullptr);

// The largest file argument: far above any key, rules file, document or user data.
inline constexpr std::size_t kMaxFileArg = std::size_t{16} << 20;

}  // namespace vyr::output
