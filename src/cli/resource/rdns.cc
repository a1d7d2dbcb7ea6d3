/*
 * Binds --hostname and --reset and accepts exactly one of them: a hostname without --reset, or
 * --reset with no hostname.
 */
#include "cli/resource/rdns.h"

#include "vyr/base/errors.h"

namespace vyr::cli {

void RDNSFlags::bind(cmd::Command& cmd, const char* resetHelp) {
  cmd.Flags().String(&hostname, "hostname", 'r', "", "hostname for the PTR record");
  cmd.Flags().Bool(&reset, "reset", 0, false, resetHelp);
}

base::Error RDNSFlags::check() const {
  if (hostname.empty() == reset) return {};
  return base::usageError("specify either --hostname or --reset");
}

}  // namespace vyr::cli
