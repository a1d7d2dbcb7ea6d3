/*
 * Masks user information, which may hold a password, in URLs and free text. SplitURL cuts a URL
 * loosely into views of the input without checking it, and RedactURL uses the offset of the
 * userinfo view to put kMasked in its place. RedactURLsIn scans text for "//" that opens an
 * authority and masks what comes before the last "@". UserinfoOf and MaskText let a caller find a
 * secret and mask every occurrence of it in other text.
 */
#include "vyr/base/redact.h"

#include <cstddef>
#include <cstring>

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
  // This offset is valid because SplitURL returns views into url itself.
  auto start = static_cast<std::size_t>(p.userinfo.data() - url.data());
  std::string out(url.substr(0, start));
  out += kMasked;
  out += url.substr(start + p.userinfo.size());
  return out;
}

namespace {

bool isSchemeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether the "//" at text[i] starts an authority: after "scheme:", or at the start of the
// text or of a word.
bool startsAuthority(std::string_view text, std::size_t i) {
  if (i == 0) return true;
  char before = text[i - 1];
  if (before != ':') return std::strchr(" \t\n'\"<(=`", before) != nullptr;
  std::size_t k = i - 1;
  while (k > 0 && isSchemeChar(text[k - 1])) --k;
  return k < i - 1 && isLetter(text[k]);
}

}  // namespace

std::string RedactURLsIn(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t done = 0;  // text before this index is in out
  for (std::size_t i = text.find("//"); i != std::string_view::npos; i = text.find("//", i)) {
    if (!startsAuthority(text, i)) {
      i += 2;
      continue;
    }
    std::size_t start = i + 2;
    // The authority ends at the first path, query, fragment, blank or quote character, or at the
    // end of the text.
    std::size_t end = text.find_first_of("/?# \t\r\n'\"<>`", start);
    if (end == std::string_view::npos) end = text.size();
    std::size_t at = text.substr(start, end - start).rfind('@');
    if (at != std::string_view::npos) {
      out.append(text.substr(done, start - done));
      out += kMasked;
      done = start + at;
    }
    // Scanning goes on from the end of this authority, so a "//" inside it is not looked at again.
    i = end;
  }
  out.append(text.substr(done));
  return out;
}

std::string_view UserinfoOf(std::string_view url) {
  std::string_view rest = url;
  if (auto sep = url.find("://"); sep != std::string_view::npos) {
    rest = url.substr(sep + 3);
  } else if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
  }
  // Up to the last "@" of the whole value: a password may hold a "/" that ends the authority
  // for a URL parser, and a message may quote the value whole.
  auto at = rest.rfind('@');
  return at == std::string_view::npos ? std::string_view() : rest.substr(0, at);
}

std::string MaskText(std::string_view text, std::string_view secret) {
  // The empty secret is returned early because find of an empty string matches at every index and
  // the loop would never end.
  if (secret.empty()) return std::string(text);
  std::string out;
  std::size_t done = 0;
  // Matches are replaced from left to right and do not overlap, because the next search starts
  // after the last match.
  for (auto i = text.find(secret); i != std::string_view::npos; i = text.find(secret, done)) {
    out.append(text.substr(done, i - done));
    out += kMasked;
    done = i + secret.size();
  }
  out.append(text.substr(done));
  return out;
}

}  // namespace vyr::base
