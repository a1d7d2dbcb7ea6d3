// Which redirects the sender follows: only those that stay within the endpoint, where the
// token and the caller's headers were meant to go.
#include <string>
#include <string_view>

#include "vyr/api/url.h"
#include "vyr/base/errors.h"
#include "vyr/base/redact.h"
#include "vyr/base/strings.h"
#include "vyr/http/http_doer.h"

namespace vyr::http {

namespace {

// Where a URL leads: its scheme and host in lower case, its port (the scheme's own when none is
// given) and its user information.
struct Origin {
  std::string scheme, host, port;
  bool hasUserinfo = false;
  std::string userinfo;
  bool operator==(const Origin&) const = default;
};

Origin originOf(const api::URL& u) {
  Origin o{base::ToLower(u.scheme), {}, {}, u.hasUserinfo, u.userinfo};
  std::string_view hostport = u.host;
  std::size_t colon = hostport.rfind(':');
  // A colon inside an IPv6 literal's brackets is not the port's.
  if (colon != std::string_view::npos && hostport.find(']', colon) != std::string_view::npos) {
    colon = std::string_view::npos;
  }
  o.host = base::ToLower(hostport.substr(0, colon));
  std::string_view port = colon == std::string_view::npos ? "" : hostport.substr(colon + 1);
  if (port.empty()) port = o.scheme == "https" ? "443" : o.scheme == "http" ? "80" : "";
  while (port.size() > 1 && port[0] == '0') port.remove_prefix(1);
  o.port = std::string(port);
  return o;
}

// Whether some segment of path is "." or ".." once escaped dots, slashes and backslashes are
// decoded, as a server may decode them before it resolves the path.
bool climbs(std::string_view path) {
  std::string decoded;
  for (std::size_t i = 0; i < path.size(); ++i) {
    char c = path[i];
    if (c == '%' && i + 2 < path.size()) {
      std::string code = base::ToLower(path.substr(i + 1, 2));
      if (code == "2e" || code == "2f" || code == "5c") {
        decoded += code == "2e" ? '.' : '/';
        i += 2;
        continue;
      }
    }
    decoded += c == '\\' ? '/' : c;
  }
  for (const std::string& seg : base::Split(decoded, "/")) {
    if (seg == "." || seg == "..") return true;
  }
  return false;
}

// Whether path is the endpoint's path or below it, segment by segment.
bool below(std::string_view path, std::string_view prefix) {
  while (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
  if (!base::HasPrefix(path, prefix)) return false;
  return path.size() == prefix.size() || path[prefix.size()] == '/';
}

base::Error leaves(std::string_view where) {
  return base::Errorf("redirect to {} leaves the endpoint", base::RedactURLsIn(where));
}

}  // namespace

base::Result<std::string> redirectWithin(std::string_view endpoint, std::string_view url,
                                         std::string_view location) {
  base::Result<api::URL> from = api::ParseURL(url);
  base::Result<api::URL> ref = api::ParseURL(location);
  if (!from.ok() || !ref.ok()) return leaves(location);
  api::URL target = api::ResolveReference(*from, *ref);
  target.hasFragment = false;
  target.fragment.clear();
  std::string text = target.String();
  base::Result<api::URL> base = api::ParseURL(endpoint);
  if (endpoint.empty() || !base.ok() || !target.hasAuthority) return leaves(text);
  if (originOf(*base) != originOf(target) || !below(target.path, base->path) ||
      climbs(target.path)) {
    return leaves(text);
  }
  return text;
}

}  // namespace vyr::http
