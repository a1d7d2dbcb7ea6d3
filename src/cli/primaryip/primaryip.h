// The primary-ip group, and the reverse DNS flags it shares with the floating-ip group.
#pragma once

#include <memory>
#include <string>

#include "vyr/base/error.h"
#include "vyr/cmd/command.h"

namespace vyr::cli {

// --hostname/-r and --reset of a set-rdns command.
struct RDNSFlags {
  std::string hostname;
  bool reset = false;

  void bind(cmd::Command& cmd, const char* resetHelp);
  // Exactly one in effect: a non-empty hostname, or --reset with no hostname.
  base::Error check() const;
};

}  // namespace vyr::cli
