/*
 * Shared command helpers: argument-count checkers, the default run of a command group, count
 * wording and the marking of required flags. Each checker captures its bounds by value and is
 * called later with the command and its arguments. A failed check returns a usage error that names
 * the command path and ends with its usage line.
 */
#include "vyr/cli/helpers.h"

#include <fmt/format.h>

#include "cli/expect.h"
#include "vyr/api/error.h"
#include "vyr/base/errors.h"
#include "vyr/base/strings.h"

namespace vyr::cli {

using base::Error;
using cmd::Args;
using cmd::Command;

Error unexpectedResponse(std::string_view label, int status) {
  return api::UnexpectedResponse(label, status);
}

cmd::ArgsFn exactArgs(int n) {
  return [n](Command& c, const Args& a) -> Error {
    // Counts are compared as size_t. For example, exactArgs(1) given two arguments reports
    // "expects 1 argument(s), got 2" followed by the usage line.
    if (a.size() == static_cast<std::size_t>(n)) return {};
    return base::usageErrorf("{} expects {} argument(s), got {}\nUsage: {}", c.CommandPath(), n,
                             a.size(), c.UseLine());
  };
}

cmd::ArgsFn minArgs(int n) {
  return [n](Command& c, const Args& a) -> Error {
    if (a.size() >= static_cast<std::size_t>(n)) return {};
    return base::usageErrorf("{} expects at least {} argument(s), got {}\nUsage: {}",
                             c.CommandPath(), n, a.size(), c.UseLine());
  };
}

cmd::ArgsFn rangeArgs(int lo, int hi) {
  return [lo, hi](Command& c, const Args& a) -> Error {
    // Both bounds are inclusive, so rangeArgs(1, 2) accepts one or two arguments and refuses zero
    // or three.
    if (a.size() >= static_cast<std::size_t>(lo) && a.size() <= static_cast<std::size_t>(hi))
      return {};
    return base::usageErrorf("{} expects {} to {} argument(s), got {}\nUsage: {}", c.CommandPath(),
                             lo, hi, a.size(), c.UseLine());
  };
}

void groupCmd(Command& group) {
  group.run = [](Command& self, const Args& args) -> Error {
    // A group run with no words shows its help. Any leftover word reaches this run only when no
    // sub-command matched it, so it is reported as unknown.
    if (args.empty()) return self.Help();
    std::string path = self.CommandPath();
    return base::usageErrorf("unknown command {} for {}\nRun '{} --help' for usage.",
                             base::Quote(args[0]), base::Quote(path), path);
  };
}

std::unique_ptr<Command> groupCmd(std::string use, std::string shortDesc,
                                  std::vector<std::string> aliases) {
  auto c = std::make_unique<Command>(std::move(use), std::move(shortDesc));
  c->aliases = std::move(aliases);
  groupCmd(*c);
  return c;
}

std::string plural(int64_t n, std::string_view noun) {
  if (n == 1) return fmt::format("1 {}", noun);
  return fmt::format("{} {}s", n, noun);
}

// Sets the required bit and appends " (required)" to the flag's help text. It returns the same
// flag so it can wrap a flag declaration inline.
cmd::Flag& required(cmd::Flag& flag) {
  flag.required = true;
  flag.usage += " (required)";
  return flag;
}

}  // namespace vyr::cli
