// Pieces of URLs and the masking of the user information in them, wherever a URL is shown: the
// trace, errors and listings.
#pragma once

#include <string>
#include <string_view>

namespace vyr::base {

struct URLParts {
  std::string_view scheme;    // before "://"; empty without one
  std::string_view userinfo;  // before "@" in the authority; empty without one
  std::string_view host;      // the authority without user information: host and port
  std::string_view path;      // from the first "/" after the authority up to "?" or "#"
  std::string_view query;     // after "?" up to "#", without the "?"
};

// Splits an absolute URL; a text without "://" has only a path and a query.
URLParts SplitURL(std::string_view url);

// The marker that replaces a secret in the trace.
inline constexpr std::string_view kMasked = "***";

// The URL with its user information (user name and password) replaced by the marker.
std::string RedactURL(std::string_view url);

// The text with the user information of every URL in it masked: after "scheme://", or "//" at
// the start of the text or of a word, everything up to the last "@" before the authority ends
// (at "/", "?", "#", a blank, a quote or an angle bracket). For messages that quote URLs they
// did not make, such as a library's errors naming a proxy.
std::string RedactURLsIn(std::string_view text);

// The user information of a URL or of a bare "user:password@host" authority, as written;
// empty when it has none. A secret to mask wherever such a value is quoted.
std::string_view UserinfoOf(std::string_view url);

// The text with every occurrence of secret replaced by the marker; unchanged for an empty
// secret.
std::string MaskText(std::string_view text, std::string_view secret);

}  // namespace vyr::base
