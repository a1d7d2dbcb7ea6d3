// Small helpers nearly every command builder uses.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vyr/cmd/command.h"

namespace vyr::cli {

// Argument-count validators with the program's wording.
cmd::ArgsFn exactArgs(int n);
cmd::ArgsFn minArgs(int n);
cmd::ArgsFn rangeArgs(int lo, int hi);

// A command that only holds sub-commands: without arguments it prints its help, with a word
// that names none of its sub-commands it fails with a usage error.
void groupCmd(cmd::Command& group);
std::unique_ptr<cmd::Command> groupCmd(std::string use, std::string shortDesc,
                                       std::vector<std::string> aliases = {});

}  // namespace vyr::cli
