#include "vyr/base/redact.h"

#include <cstddef>

namespace vyr::base {

URLParts SplitURL(std::string_view url) {
  URLParts p;
  std::string_view rest = url;
  auto sep = url.find("://");
  auto firstSlash = url.find_first_of("/?#");
  if (sep != std::string_view::npos && (firstSlash == std::string_view::npos || sep < firstSlash)) {
    p.scheme = url.substr(0, sep);
    rest = url.substr(sep + 3);
    auto end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    auto at = authority.rfind('@');
    if (at != std::string_view::npos) {
      p.userinfo = authority.substr(0, at);
      p.host = authority.substr(at + 1);
    } else {
      p.host = authority;
    }
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
  auto hash = rest.find('#');
  if (hash != std::string_view::npos) rest = rest.substr(0, hash);
  auto q = rest.find('?');
  p.path = rest.substr(0, q);
  if (q != std::string_view::npos) p.query = rest.substr(q + 1);
  return p;
}

std::string RedactURL(std::string_view url) {
  URLParts p = SplitURL(url);
  if (p.userinfo.empty()) return std::string(url);
  auto start = static_cast<std::size_t>(p.userinfo.data() - url.data());
  std::string out(url.substr(0, start));
  out += kMasked;
  out += url.substr(start + p.userinfo.size());
  return out;
}

}  // namespace vyr::base
