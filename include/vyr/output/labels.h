// Label arguments ("key=value") and label selectors, checked before anything is sent.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vyr/base/error.h"

namespace vyr::output {

// A label key: an optional prefix and "/", then a name of 1 to 63 letters, digits, ".",
// "_" or "-" that begins and ends with a letter or digit; the prefix likewise, of any
// length. At most 63 bytes in all.
bool matchLabelKey(std::string_view key);
// Empty, or 1 to 63 letters, digits, ".", "_" or "-" beginning and ending with a letter
// or digit.
bool matchLabelValue(std::string_view value);
// An optional "!", a key of letters, digits, ".", "_", "/" or "-" that begins with a letter
// or digit, then optionally "=", "==" or "!=" and a possibly empty value of letters,
// digits, ".", "_" or "-".
bool matchSelectorTerm(std::string_view term);

// One "key=value" text; every failure is a usage error.
base::Result<std::pair<std::string, std::string>> ParseLabel(std::string_view text);

// The label texts of one argument: the argument itself when it holds no ",", else its
// trimmed, non-empty comma-separated pieces.
std::vector<std::string> splitLabelList(std::string_view arg);

// The labels of a repeatable label flag's values; a later key replaces an earlier one.
base::Result<std::map<std::string, std::string>> ParseLabels(const std::vector<std::string>& args);

// Checks a non-empty selector; a usage error when it is empty or holds a bad term. A
// selector holding "(" is left to the API.
base::Error ValidateSelector(std::string_view selector);

}  // namespace vyr::output
