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

// Whether the run's command line asks the selected command for detailed exit codes: the
// command has the flag and the rest of the arguments (what the parse of the command reads)
// give it a value other than false. It is read from the words themselves, so a run that
// failed before its flags were parsed (an unknown flag before it) still honours it; a value
// that is not a boolean counts as asking, since 1 is a failure to either reading.
bool detailedExitcodes(const cmd::Command& selected, const cmd::Args& rest);

}  // namespace vyr::cli
