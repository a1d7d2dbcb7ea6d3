#include "vyr/cli/detailed_exitcode.h"

#include <fmt/format.h>

#include <optional>
#include <string>

#include "vyr/cmd/flag_given.h"

namespace vyr::cli {

namespace {

constexpr std::string_view kFlag = "detailed-exitcode";

}  // namespace

std::shared_ptr<bool> addDetailedExitcodeFlag(cmd::Command& cmd, std::string_view what) {
  auto detailed = std::make_shared<bool>(false);
  cmd.Flags().Bool(
      detailed.get(), std::string(kFlag), 0, false,
      fmt::format("exit with 2 when {} has changes, 0 when it has none, 1 on errors", what));
  return detailed;
}

bool detailedExitcodes(const cmd::Command& selected, const cmd::Args& rest) {
  if (selected.Flags().Lookup(kFlag) == nullptr) return false;
  std::optional<std::string> given = cmd::FlagGiven(selected.Scope(), rest, kFlag);
  if (!given) return false;
  base::Result<bool> on = cmd::ParseBool(*given);
  return !on.ok() || *on;
}

}  // namespace vyr::cli
