// The pieces of the generic commands (Kind::standard, resource.cc) that only they use, apart
// so that their tests reach them: the noun's article, the protection level, the label edits
// and the completion candidate of an item.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/resource/kind.h"
#include "vyr/base/error.h"
#include "vyr/cmd/command.h"

namespace vyr::cli {

// The noun with "a " or "an ", chosen by its first letter alone ("an image", "a SSH key").
std::string article(std::string_view noun);

// The second argument of a protection command: nothing or exactly "delete".
base::Error checkProtectionLevel(const cmd::Args& args);

// add-label: the current labels with the new ones set. Without overwrite a new key that
// already exists (whatever its value) fails and nothing is changed.
base::Result<LabelMap> addLabels(const LabelMap& current, const LabelMap& add, bool overwrite,
                                 std::string_view kind, int64_t id);

// remove-label: the current labels without the given keys, taken in order and matched byte
// for byte; a key that is not there (also one given twice) fails.
base::Result<LabelMap> removeLabels(const LabelMap& current, const std::vector<std::string>& keys,
                                    std::string_view kind, int64_t id);

// The completion candidate of an item: its name, or its decimal ID when it has none or when
// the name cannot travel as one candidate line (it holds a tab or a line break).
std::string completionCandidate(std::string_view name, int64_t id);

}  // namespace vyr::cli
