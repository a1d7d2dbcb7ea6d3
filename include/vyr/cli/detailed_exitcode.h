// The --detailed-exitcode flag: exit codes by which a command tells scripts what it found.
#pragma once

#include <memory>
#include <string_view>

#include "vyr/cmd/command.h"

namespace vyr::cli {

// Registers the flag on cmd (what names the finding in its help): the command exits 2 for
// "changes", 0 for none, and every failure of a run whose command line asks for the flag
// exits 1, usage errors included, so that 2 never means anything else.
std::shared_ptr<bool> addDetailedExitcodeFlag(cmd::Command& cmd, std::string_view what);

// Whether a run's command line (args, below root) asks the command it selects for detailed
// exit codes: the command has the flag and the words give it a value other than false. The
// flag is read from the words themselves, so a run that failed before its flags were parsed
// (an unknown flag before it) still honours it, also where an unknown flag stands before the
// command's words; a value that is not a boolean counts as asking, since 1 is a failure to
// either reading.
bool detailedExitcodes(cmd::Command& root, const cmd::Args& args);

}  // namespace vyr::cli
