// Lexical path handling: joining and cleaning paths the way the platform's path join does.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace vyr::base {

// The shortest lexically equal path: repeated and trailing "/" removed, "." elements dropped,
// "dir/.." pairs folded, ".." at the root dropped. An empty path becomes ".".
std::string CleanPath(std::string_view p);

// The non-empty elements joined with "/" and cleaned; empty when all elements are empty.
std::string JoinPath(std::initializer_list<std::string_view> elems);

// All but the last element of the path, cleaned ("." when there is no directory part).
std::string DirName(std::string_view p);

}  // namespace vyr::base
