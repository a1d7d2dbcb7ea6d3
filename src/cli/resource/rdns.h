// The set-rdns verb: the reverse DNS entry of an IP, set to a hostname or reset to the
// provider's default. Servers, floating IPs and primary IPs use it; what differs is the
// operation, the IP whose entry changes and the texts.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "cli/resource/action_call.h"
#include "cli/resource/call.h"
#include "cli/resource/verbs.h"
#include "vyr/base/context.h"
#include "vyr/base/error.h"
#include "vyr/cli/cli.h"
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

// The body of a reverse DNS change: the hostname, or none (sent as null) for an empty one,
// which puts the default entry back.
template <class Body>
Body dnsPtrBody(std::string_view hostname) {
  Body body;
  if (!hostname.empty()) body.dns_ptr = std::string(hostname);
  return body;
}

// The IP whose entry changes, and its words in the confirmation ("server 42").
struct RDNSTarget {
  int64_t id = 0;
  std::string name;
};

// What a kind's set-rdns verb adds to the common one.
template <class T>
struct RDNSVerbSpec {
  std::string help;          // the short help
  const char* resetHelp;     // the help of --reset
  std::string options = {};  // the use line's words for the flags of its own, with a blank
  std::function<void(cmd::Command&)> flags = {};  // those flags
  // The IP of the item; unset: the item itself, named by its kind and ID.
  std::function<base::Result<RDNSTarget>(const T&)> target = {};
};

// "set-rdns (--hostname <hostname> | --reset) <item>": sends Op for the target IP with the
// hostname (none for --reset); confirms "Reverse DNS of <target> set to <hostname>" or
// "Reverse DNS of <target> reset".
template <auto Op, class T>
Verb<T> rdnsVerb(const KindOf<T>& r, RDNSVerbSpec<T> spec) {
  auto flags = std::make_shared<RDNSFlags>();
  std::function<base::Result<RDNSTarget>(const T&)> target = std::move(spec.target);
  if (!target) {
    target = [name = r.name](const T& item) -> base::Result<RDNSTarget> {
      return RDNSTarget{item.id, fmt::format("{} {}", name, item.id)};
    };
  }
  return {.use = "set-rdns (--hostname <hostname> | --reset) " + spec.options + "<" + r.use + ">",
          .help = std::move(spec.help),
          .run = [flags, target](const base::Context& ctx, CLI& cli, const T& item,
                                 const cmd::Args&) -> base::Result<ActionStarted> {
            base::Result<RDNSTarget> ip = target(item);
            if (!ip.ok()) return ip.error();
            const std::string& hostname = flags->hostname;
            std::string done =
                hostname.empty() ? fmt::format("Reverse DNS of {} reset\n", ip->name)
                                 : fmt::format("Reverse DNS of {} set to {}\n", ip->name, hostname);
            auto body = dnsPtrBody<detail::RecordArg<Op, 1>>(hostname);
            return startedBy(startAction<Op>(cli, ctx, ip->id, body), std::move(done));
          },
          .flags =
              [flags, resetHelp = spec.resetHelp, own = std::move(spec.flags)](cmd::Command& cmd) {
                flags->bind(cmd, resetHelp);
                if (own) own(cmd);
              },
          .check = [flags](const cmd::Args&) { return flags->check(); }};
}

}  // namespace vyr::cli
