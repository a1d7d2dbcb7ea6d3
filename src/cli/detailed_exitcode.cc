#include "vyr/cli/detailed_exitcode.h"

#include <fmt/format.h>

#include <optional>
#include <string>

#include "vyr/cmd/flag_given.h"

namespace vyr::cli {

namespace {

constexpr std::string_view kFlag = "detailed-exitcode";

// Whether args give the flag of c a value other than false.
bool asks(const cmd::Command& c, const cmd::Args& args) {
  if (c.Flags().Lookup(kFlag) == nullptr) return false;
  std::optional<std::string> given = cmd::FlagGiven(c.Scope(), args, kFlag);
  if (!given) return false;
  base::Result<bool> on = cmd::ParseBool(*given);
  return !on.ok() || *on;
}

// The command that the words select when an unknown flag is taken to have no value. The
// parser's lookup takes the word after an unknown flag as its value (it may be a flag of a
// deeper command), so there `vyr --verbose stack plan` selects the root.
cmd::Command& selectedPastUnknownFlags(cmd::Command& root, const cmd::Args& args) {
  cmd::Command* cur = &root;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") break;
    if (a.size() > 1 && a[0] == '-') {
      // A known flag written apart from its value ("--name web", "-o json") takes the next word.
      cmd::FlagScope scope = cur->Scope();
      const cmd::Flag* f = nullptr;
      if (a[1] == '-' && a.find('=') == std::string::npos) {
        f = scope.Lookup(std::string_view(a).substr(2));
      } else if (a.size() == 2) {
        f = scope.LookupShort(a[1]);
      }
      if (f != nullptr && f->kind != cmd::FlagKind::Bool) ++i;
      continue;
    }
    cmd::Command* next = nullptr;
    for (const auto& sub : cur->Commands()) {
      if (sub->Name() == a || sub->HasAlias(a)) next = sub.get();
    }
    if (next == nullptr) break;
    next->Build();
    cur = next;
  }
  return *cur;
}

}  // namespace

std::shared_ptr<bool> addDetailedExitcodeFlag(cmd::Command& cmd, std::string_view what) {
  auto detailed = std::make_shared<bool>(false);
  cmd.Flags().Bool(
      detailed.get(), std::string(kFlag), 0, false,
      fmt::format("exit with 2 when {} has changes, 0 when it has none, 1 on errors", what));
  return detailed;
}

bool detailedExitcodes(cmd::Command& root, const cmd::Args& args) {
  auto [selected, rest] = root.Find(args);
  if (asks(*selected, rest)) return true;
  cmd::Command& past = selectedPastUnknownFlags(root, args);
  return &past != selected && asks(past, args);
}

}  // namespace vyr::cli
