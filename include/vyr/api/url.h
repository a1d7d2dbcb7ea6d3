// URL handling of the request side: parsing a URL reference, resolving a reference against
// a base (RFC 3986 section 5.2) and the escaping of path segments and query components.
#pragma once

#include <string>
#include <string_view>

#include "vyr/base/error.h"

namespace vyr::api {

// Letters, digits, "-", ".", "_", "~", "$", "&", "+", ":", "=" and "@" stay; every other
// byte becomes "%" and two upper-case hexadecimal digits.
std::string EscapePathSegment(std::string_view s);

// Letters, digits, "-", ".", "_" and "~" stay; a blank becomes "+"; every other byte
// becomes "%" and two upper-case hexadecimal digits.
std::string EscapeQueryComponent(std::string_view s);

// A parsed URL reference. Components hold their text as written (escapes kept).
struct URL {
  std::string scheme;  // without ":"; empty for a relative reference
  bool hasAuthority = false;
  std::string userinfo;  // without "@"
  bool hasUserinfo = false;
  std::string host;  // with the port, as written
  std::string path;
  bool hasQuery = false;
  std::string query;
  bool hasFragment = false;
  std::string fragment;

  // The URL as text: scheme, authority, the path with every byte that a path cannot
  // hold escaped, then the query and fragment when present.
  std::string String() const;
};

// Parses s as a URL reference; fails on control characters, malformed escapes, a bad
// scheme, an unclosed IPv6 literal or a port that is not a number.
base::Result<URL> ParseURL(std::string_view s);

// The target of reference ref resolved against base (RFC 3986 section 5.2.2, strict).
URL ResolveReference(const URL& base, const URL& ref);

// Removes "." and ".." segments from a path (RFC 3986 section 5.2.4).
std::string RemoveDotSegments(std::string_view path);

}  // namespace vyr::api
