// Running the ssh client in place of this program, in its safe form: an argument vector
// straight to exec, an address from the API checked before it becomes an argument, the
// program looked up only in absolute search-path entries.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vyr/api/types.h"
#include "vyr/base/error.h"

namespace vyr::cli {

struct SshOptions {
  std::string user = "root";
  int64_t port = 22;
  bool ipv6 = false;
};

// The IPv6 network of a server as a host address: a trailing "/64" removed, then "1"
// appended when the text ends in "::" (fd00:1:2:3::/64 gives fd00:1:2:3::1).
std::string sshIPv6Host(std::string_view network);

// The address to connect to, or an error when the server has none or the API's text could
// be taken for anything but an address (it starts with "-", or holds characters other than
// hex digits, ".", ":" and "/").
base::Result<std::string> sshAddress(const api::Server& s, bool ipv6);

// The argument vector: the program text, "-l", user, "-p", port, address, then extra.
std::vector<std::string> sshArgv(std::string_view program, const SshOptions& o,
                                 std::string_view address, const std::vector<std::string>& extra);

// The file that runs a program: a name holding "/" is used as given, any other is looked up
// in the absolute entries of the search path (empty and relative entries are skipped).
base::Result<std::string> lookPath(std::string_view name, std::string_view searchPath);

// Replaces the process by path with argv and the current environment, after flushing the C
// streams, marking every socket close-on-exec and putting the default dispositions and an
// unblocked mask back on SIGINT, SIGTERM and SIGPIPE. Returns only on failure, with the
// platform's error.
base::Error execReplace(const std::string& path, const std::vector<std::string>& argv);

}  // namespace vyr::cli
