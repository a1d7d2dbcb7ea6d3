/*
 * Checks the URL helpers through table cases, each named with SCOPED_TRACE so that a failure shows
 * its input. Path segments keep -._~$&+:=@ but escape slash, space and ?#;, while query components
 * also escape = , ! + & and / and write space as +. RequestURL, ParseURL with its error wording,
 * the parts of a parsed URL and ResolveReference are each checked on their own table.
 */
#include "vyr/api/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/result.h"
#include "vyr/api/request.h"

namespace vyr::api {
namespace {

TEST(URLTest, EscapePathSegment) {
  struct tc {
    std::string in;
    std::string want;
  };
  for (const tc& t : std::vector<tc>{{"42", "42"},
                                     {"-7", "-7"},
                                     {"a-._~$&+:=@z", "a-._~$&+:=@z"},
                                     {"a/b", "a%2Fb"},
                                     {"a b?c#d;e,f", "a%20b%3Fc%23d%3Be%2Cf"},
                                     {"%", "%25"},
                                     {"\xc3\xa9", "%C3%A9"}}) {
    SCOPED_TRACE(t.in);
    EXPECT_EQ(EscapePathSegment(t.in), t.want);
  }
}

TEST(URLTest, EscapeQueryComponent) {
  struct tc {
    std::string in;
    std::string want;
  };
  // Only the query form turns space into +, so a literal + must become %2B; an empty component
  // stays empty.
  for (const tc& t : std::vector<tc>{{"2", "2"},
                                     {"env=prod,tier!=db", "env%3Dprod%2Ctier%21%3Ddb"},
                                     {"my server", "my+server"},
                                     {"A-z0_9.~", "A-z0_9.~"},
                                     {"a+b&c/d", "a%2Bb%26c%2Fd"},
                                     {"caf\xc3\xa9", "caf%C3%A9"},
                                     {"", ""}}) {
    SCOPED_TRACE(t.in);
    EXPECT_EQ(EscapeQueryComponent(t.in), t.want);
  }
}

TEST(URLTest, RequestURL) {
  struct tc {
    std::string name;
    std::string base;
    std::string path;
    std::optional<int64_t> id;
    std::string query;
    std::string want;
  };
  // The wanted URLs match taking the path without its leading slash, with {id} replaced by the
  // decimal id, as a relative reference against the base. The base's last segment is replaced
  // unless its path ends in a slash, its query and fragment are dropped, and dot segments are
  // removed. With ?x=1/ the trailing slash lies in the query, so the base path is /v1 and servers
  // replaces v1. A base without a path acts as /, a non-empty query follows a ?, and spaces in the
  // base path are escaped while existing escapes stay.
  std::vector<tc> tcs = {
      {"base path /v1/", "https://api.test/v1/", "/servers/{id}", 42, "",
       "https://api.test/v1/servers/42"},
      {"base path /", "https://api.test/", "/servers/{id}", 42, "", "https://api.test/servers/42"},
      {"base without a path", "https://api.test", "/servers", std::nullopt, "",
       "https://api.test/servers"},
      {"negative id", "https://api.test/v1/", "/servers/{id}/actions/poweron", -5, "",
       "https://api.test/v1/servers/-5/actions/poweron"},
      {"query", "https://api.test/v1/", "/servers", std::nullopt, "page=1&per_page=50",
       "https://api.test/v1/servers?page=1&per_page=50"},
      {"base query and fragment dropped", "https://api.test/v1/?x=1#frag", "/servers", std::nullopt,
       "", "https://api.test/v1/servers"},
      {"slash appended inside the base query", "https://api.test/v1?x=1/", "/servers", std::nullopt,
       "", "https://api.test/servers"},
      {"user information and port kept", "http://u:p@127.0.0.1:8080/v1/", "/servers", std::nullopt,
       "", "http://u:p@127.0.0.1:8080/v1/servers"},
      {"IPv6 literal", "http://[::1]:9/api/", "/stacks/topology", std::nullopt,
       "location=", "http://[::1]:9/api/stacks/topology?location="},
      {"dot segments of the base removed", "https://api.test/a/./b/../v1/", "/images", std::nullopt,
       "", "https://api.test/a/v1/images"},
      {"escapes of the base kept", "https://api.test/my%20api/", "/images", std::nullopt, "",
       "https://api.test/my%20api/images"},
      {"bytes a path cannot hold escaped", "https://api.test/my api/", "/images", std::nullopt, "",
       "https://api.test/my%20api/images"},
      {"no scheme or host", "api.test/v1/", "/servers", std::nullopt, "", "api.test/v1/servers"},
      {"empty base", "/", "/servers/{id}", 1, "", "/servers/1"},
  };
  for (const tc& t : tcs) {
    SCOPED_TRACE(t.name);
    base::Result<std::string> got = RequestURL(t.base, t.path, t.id, t.query);
    ASSERT_OK(got);
    EXPECT_EQ(*got, t.want);
  }
}

// Each input has one flaw ParseURL must reject: a bad or short escape in the path, query or user
// information, an unclosed IPv6 bracket, a non-numeric port, a space in the host, a control byte
// or DEL, or a scheme that is empty or starts with a digit.
TEST(URLTest, ParseFailures) {
  for (std::string in : {"https://api.test/v%zz/", "https://api.test/v1/%4", "https://[::1/v1/",
                         "https://api.test:8x/", "https://api test/", "https://api.test/\x01",
                         "https://api.test/\x7f", "://api.test/", "1http://api.test/",
                         "https://api.test/?q=%g0", "https://u%zz@api.test/"}) {
    SCOPED_TRACE(in);
    EXPECT_FALSE(ParseURL(in).ok());
  }
  // The URL is named with its user information masked, also where that is what is wrong.
  struct {
    // Messages have the form parse "<url>": <reason>, with a control byte in the URL shown
    // escaped. A bad escape in the user information is reported without its text, and a tab in the
    // password leaves no trace in the shown URL, while a bad escape in the path is quoted in full.
    std::string in, err;
  } named[] = {
      {"http://user:pw@[::1:/v1/", "parse \"http://***@[::1:/v1/\": missing ']' in host"},
      {"http://user:pw@h:8x/", "parse \"http://***@h:8x/\": invalid port \":8x\" after host"},
      {"http://user:p%zzw@h/", "parse \"http://***@h/\": invalid URL escape in user information"},
      {"http://user:pw@h/\x01", "parse \"http://***@h/\\x01\": invalid control character in URL"},
      {"http://user:p\tw@h/", "parse \"http://***@h/\": invalid control character in URL"},
      {"https://api.test/v%zz/", "parse \"https://api.test/v%zz/\": invalid URL escape \"%zz\""},
  };
  for (const auto& [in, err] : named) {
    SCOPED_TRACE(in);
    ASSERT_ERROR(ParseURL(in), err);
  }
  // The host keeps its port, the delimiters ? and # are not part of query or fragment, and String
  // joins the parts back into the same text.
  base::Result<URL> u = ParseURL("https://u@h:1/p/a?q=1#f");
  ASSERT_OK(u);
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->userinfo, "u");
  EXPECT_EQ(u->host, "h:1");
  EXPECT_EQ(u->path, "/p/a");
  EXPECT_EQ(u->query, "q=1");
  EXPECT_EQ(u->fragment, "f");
  EXPECT_EQ(u->String(), "https://u@h:1/p/a?q=1#f");
}

// The examples of RFC 3986 section 5.4.
TEST(URLTest, ResolveReference) {
  // The base has a parameter ;p in its last segment and a query, so the cases show which parts a
  // reference keeps: an empty reference or #s keeps both path and query, ?y keeps only the path,
  // and any path replaces the query.
  base::Result<URL> base = ParseURL("http://a/b/c/d;p?q");
  ASSERT_OK(base);
  struct tc {
    std::string ref;
    std::string want;
  };
  std::vector<tc> tcs = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
  };
  for (const tc& t : tcs) {
    SCOPED_TRACE(t.ref);
    base::Result<URL> ref = ParseURL(t.ref);
    ASSERT_OK(ref);
    EXPECT_EQ(ResolveReference(*base, *ref).String(), t.want);
  }
}

}  // namespace
}  // namespace vyr::api
