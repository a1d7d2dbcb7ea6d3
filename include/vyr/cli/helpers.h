// Small helpers nearly every command builder uses.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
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

// The count wording of tables and summaries: "1 <noun>" for exactly one, else "<n> <noun>s"
// ("1 Rule", "0 Rules", "3 resources"); the noun itself is never changed.
std::string plural(int64_t n, std::string_view noun);

// The flag made one that must be given: the command fails without it ("required flag(s) ...
// not set") and its help says "(required)" after what it is. A flag registered as
// required(f.String(&o->name, "name", 0, "", "server name")).
cmd::Flag& required(cmd::Flag& flag);

}  // namespace vyr::cli
