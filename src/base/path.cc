/*
 * Cleans paths by text alone, without looking at any file system. CleanPath splits on "/", drops
 * empty and "." elements, and lets each ".." remove the element before it. At the root a ".." is
 * dropped, while in a relative path it is kept, so "a/../../b" gives "../b" and "/../a" gives
 * "/a". An empty result becomes ".". JoinPath and DirName build on CleanPath.
 */
#include "vyr/base/path.h"

#include <vector>

namespace vyr::base {

std::string CleanPath(std::string_view p) {
  if (p.empty()) return ".";
  const bool rooted = p.front() == '/';
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < p.size()) {
    std::size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view e = p.substr(i, j - i);
    i = j + 1;
    if (e.empty() || e == ".") continue;
    if (e == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(e);
      }
      continue;
    }
    parts.push_back(e);
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out.append(parts[k]);
  }
  if (out.empty()) return ".";
  return out;
}

std::string JoinPath(std::initializer_list<std::string_view> elems) {
  std::string joined;
  for (std::string_view e : elems) {
    if (e.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined.append(e);
  }
  // If every element is empty, the result is "" rather than ".".
  if (joined.empty()) return "";
  return CleanPath(joined);
}

std::string DirName(std::string_view p) {
  std::size_t slash = p.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // The slash is kept so the root survives: "/a" gives "/", "a/b" gives "a", and "a" with no slash
  // gives ".".
  return CleanPath(p.substr(0, slash + 1));
}

}  // namespace vyr::base
