/*
 * Parses, escapes, resolves and prints URLs. ParseURL cuts a string into scheme, fragment, query,
 * authority (user information and host) and path, in that order, and checks percent escapes and
 * the host and port; it keeps escapes undecoded. ResolveReference builds a target URL from a base
 * and a reference, and each path it builds passes through RemoveDotSegments. URL::String joins the
 * parts again and escapes path bytes that may not stand as they are, while keeping valid escapes.
 * Every character test here looks at ASCII only, so any byte of 0x80 or above is escaped.
 */
#include "vyr/api/url.h"

#include <cstddef>
#include <string>

#include "vyr/base/redact.h"
#include "vyr/base/strings.h"

namespace vyr::api {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(char c) {
  return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// Writes one byte as "%" and two uppercase hex digits, high nibble first: a space (0x20) gives
// "%20" and byte 0xE9 gives "%E9".
void appendEscaped(std::string& out, char c) {
  auto b = static_cast<unsigned char>(c);
  out += '%';
  out += kHex[b >> 4];
  out += kHex[b & 0x0f];
}

// Bytes a path may hold as they are: unreserved, sub-delims, ":", "@" and "/".
bool pathByte(char c) {
  if (isUnreserved(c)) return true;
  switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case ':':
    case '@':
    case '/':
      return true;
    default:
      return false;
  }
}

// Checks that every "%" in s starts an escape of two hexadecimal digits.
base::Error checkEscapes(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') continue;
    // The escape must fit inside s: for "a%2", i is 1 and i + 2 is 3, which is not below the size
    // 3, so the error quotes "%2".
    if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) {
      return base::Errorf("invalid URL escape \"{}\"", s.substr(i, 3));
    }
    i += 2;
  }
  return {};
}

// Accepts a bracketed literal such as "[::1]:8080", or a name with an optional ":port" after its
// last colon. A port may be empty ("h:" passes) but may hold only digits. Escapes are checked over
// the whole host at the end.
base::Error checkHost(std::string_view host) {
  std::string_view rest = host;
  if (!rest.empty() && rest[0] == '[') {
    std::size_t close = rest.find(']');
    if (close == std::string_view::npos) return base::NewError("missing ']' in host");
    rest = rest.substr(close + 1);
    if (!rest.empty() && rest[0] != ':') {
      return base::Errorf("invalid port \"{}\" after host", rest);
    }
  } else {
    std::size_t colon = rest.rfind(':');
    // Only the part before the last colon is checked for these characters; whatever follows that
    // colon is checked as a port below.
    for (char c : colon == std::string_view::npos ? rest : rest.substr(0, colon)) {
      if (c == ' ' || c == '{' || c == '}' || c == '|' || c == '\\' || c == '^' || c == '`') {
        return base::Errorf("invalid character \"{}\" in host name", std::string(1, c));
      }
    }
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon);
  }
  if (!rest.empty()) {
    for (char c : rest.substr(1)) {
      if (!isDigit(c)) return base::Errorf("invalid port \"{}\" after host", rest);
    }
  }
  return checkEscapes(host);
}

}  // namespace

// Keeps unreserved bytes and "$&+:=@" and escapes all others, "/" among them, so that a value
// stays one segment: "a b/c" becomes "a%20b%2Fc".
std::string EscapePathSegment(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (isUnreserved(c) || c == '$' || c == '&' || c == '+' || c == ':' || c == '=' || c == '@') {
      out += c;
    } else {
      appendEscaped(out, c);
    }
  }
  return out;
}

// A space becomes "+", and a literal "+" is escaped, so both can be told apart: "a+b c" becomes
// "a%2Bb+c".
std::string EscapeQueryComponent(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (isUnreserved(c)) {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      appendEscaped(out, c);
    }
  }
  return out;
}

base::Result<URL> ParseURL(std::string_view s) {
  for (char c : s) {
    auto b = static_cast<unsigned char>(c);
    // Control bytes and DEL are rejected before any other parsing, and the error names the URL
    // with its user information masked.
    if (b < 0x20 || b == 0x7f) {
      return base::Errorf("parse {}: invalid control character in URL",
                          base::Quote(base::RedactURL(s)));
    }
  }
  // The URL is named with its user information masked: it may hold a password.
  auto fail = [&](const base::Error& err) {
    return base::Errorf("parse {}: {}", base::Quote(base::RedactURL(s)), err.Message());
  };
  URL u;
  std::string_view rest = s;
  // A scheme is the text before the first ":" that comes before any "/", "?" or "#".
  std::size_t end = rest.find_first_of(":/?#");
  // The colon counts only when it comes before any "/", "?" or "#": "a/b:c" has no scheme and is
  // taken whole as a path.
  if (end != std::string_view::npos && rest[end] == ':') {
    std::string_view scheme = rest.substr(0, end);
    if (scheme.empty()) return fail(base::NewError("missing protocol scheme"));
    bool ok = isAlpha(scheme[0]);
    for (char c : scheme) ok = ok && (isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.');
    // A scheme must start with a letter, so text such as "1a:b" falls here and is rejected with
    // this message.
    if (!ok) return fail(base::NewError("first path segment in URL cannot contain colon"));
    u.scheme = std::string(scheme);
    rest = rest.substr(end + 1);
  }
  // The fragment is cut off before the query is looked for, so a "?" inside the fragment stays in
  // the fragment. The fragment's escapes are not checked.
  std::size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    u.hasFragment = true;
    u.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  std::size_t q = rest.find('?');
  if (q != std::string_view::npos) {
    u.hasQuery = true;
    u.query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (rest.substr(0, 2) == "//") {
    rest = rest.substr(2);
    std::size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    u.hasAuthority = true;
    // The last "@" splits user information from the host, so a password that holds "@" stays whole
    // in userinfo.
    std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
      u.hasUserinfo = true;
      u.userinfo = std::string(authority.substr(0, at));
      if (checkEscapes(u.userinfo))
        return fail(base::NewError("invalid URL escape in user information"));
      authority = authority.substr(at + 1);
    }
    if (base::Error err = checkHost(authority)) return fail(err);
    u.host = std::string(authority);
  }
  u.path = std::string(rest);
  if (base::Error err = checkEscapes(u.path)) return fail(err);
  if (base::Error err = checkEscapes(u.query)) return fail(err);
  return u;
}

// Removes "." and ".." segments from a path; the input is copied because the "/." and "/.." cases
// rewrite it in place. Trace of "/a/b/../c/./d": "/a" and "/b" are appended, "/../" drops "/b"
// from out, "/c" is appended, "/./" is skipped, and "/d" is appended, which gives "/a/c/d". A ".."
// with nothing before it leaves the path empty.
std::string RemoveDotSegments(std::string_view path) {
  std::string in(path);
  std::string out;
  std::size_t i = 0;
  auto removeLast = [&out] {
    std::size_t slash = out.rfind('/');
    // When out has no "/" left, all of it is erased.
    out.erase(slash == std::string::npos ? 0 : slash);
  };
  while (i < in.size()) {
    std::string_view r = std::string_view(in).substr(i);
    if (r.substr(0, 3) == "../") {
      i += 3;
    } else if (r.substr(0, 2) == "./") {
      i += 2;
    } else if (r.substr(0, 3) == "/./") {
      i += 2;
    } else if (r == "/.") {
      // A closing "/." becomes "/" so the trailing slash survives: "/a/." gives "/a/".
      in.replace(i, 2, "/");
    } else if (r.substr(0, 4) == "/../") {
      i += 3;
      removeLast();
    } else if (r == "/..") {
      in.replace(i, 3, "/");
      removeLast();
    } else if (r == "." || r == "..") {
      i = in.size();
    } else {
      std::size_t next = in.find('/', i + 1);
      if (next == std::string::npos) next = in.size();
      out.append(in, i, next - i);
      i = next;
    }
  }
  return out;
}

// A reference that has a scheme supplies every part. One that has an authority keeps only the base
// scheme. One with an empty path keeps the base path as it is and takes the base query unless it
// has its own. Any other path is made absolute or merged with the base directory. The fragment
// always comes from the reference.
URL ResolveReference(const URL& base, const URL& ref) {
  URL t;
  auto copyAuthority = [&t](const URL& from) {
    t.hasAuthority = from.hasAuthority;
    t.hasUserinfo = from.hasUserinfo;
    t.userinfo = from.userinfo;
    t.host = from.host;
  };
  if (!ref.scheme.empty()) {
    t.scheme = ref.scheme;
    copyAuthority(ref);
    t.path = RemoveDotSegments(ref.path);
    t.hasQuery = ref.hasQuery;
    t.query = ref.query;
  } else {
    if (ref.hasAuthority) {
      copyAuthority(ref);
      t.path = RemoveDotSegments(ref.path);
      t.hasQuery = ref.hasQuery;
      t.query = ref.query;
    } else {
      if (ref.path.empty()) {
        t.path = base.path;
        t.hasQuery = ref.hasQuery || base.hasQuery;
        t.query = ref.hasQuery ? ref.query : base.query;
      } else {
        if (ref.path[0] == '/') {
          t.path = RemoveDotSegments(ref.path);
        } else {
          // Merge: the base path up to its last "/", then the reference path.
          std::string merged;
          // A base that has an authority but an empty path counts as the root: base "//h" and
          // reference "c" give "/c".
          if (base.hasAuthority && base.path.empty()) {
            merged = "/" + ref.path;
          } else {
            std::size_t slash = base.path.rfind('/');
            // Merging base path "/a/b" with reference "c" gives "/a/c". A base path with no "/"
            // contributes nothing.
            merged = (slash == std::string::npos ? std::string() : base.path.substr(0, slash + 1)) +
                     ref.path;
          }
          t.path = RemoveDotSegments(merged);
        }
        t.hasQuery = ref.hasQuery;
        t.query = ref.query;
      }
      copyAuthority(base);
    }
    t.scheme = base.scheme;
  }
  t.hasFragment = ref.hasFragment;
  t.fragment = ref.fragment;
  return t;
}

// The scheme is printed only when it is non-empty, and the user information only when hasUserinfo
// is set. Query and fragment are copied unchanged.
std::string URL::String() const {
  std::string out;
  if (!scheme.empty()) {
    out += scheme;
    out += ':';
  }
  if (hasAuthority) {
    out += "//";
    if (hasUserinfo) {
      out += userinfo;
      out += '@';
    }
    out += host;
    // A path that does not start with "/" would otherwise run into the host, so a "/" is put
    // between them.
    if (!path.empty() && path[0] != '/') out += '/';
  }
  for (std::size_t i = 0; i < path.size(); ++i) {
    char c = path[i];
    // A valid escape such as "%41" is copied as it is. A "%" that starts no escape, as in "%zz",
    // is not a path byte, so it becomes "%25zz".
    if (c == '%' && i + 2 < path.size() && isHex(path[i + 1]) && isHex(path[i + 2])) {
      out.append(path, i, 3);
      i += 2;
    } else if (pathByte(c)) {
      out += c;
    } else {
      appendEscaped(out, c);
    }
  }
  if (hasQuery) {
    out += '?';
    out += query;
  }
  if (hasFragment) {
    out += '#';
    out += fragment;
  }
  return out;
}

}  // namespace vyr::api
