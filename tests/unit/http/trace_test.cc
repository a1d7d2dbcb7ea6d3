#include "vyr/http/trace.h"

#include <gtest/gtest.h>

namespace vyr::http {
namespace {

TEST(SplitURL, Parts) {
  struct Case {
    std::string url, scheme, userinfo, host, path, query;
  } cases[] = {
      {"https://api.example.test/v1/servers?page=2", "https", "", "api.example.test", "/v1/servers",
       "page=2"},
      {"http://u:p@127.0.0.1:8080/v1/x", "http", "u:p", "127.0.0.1:8080", "/v1/x", ""},
      {"http://h:1", "http", "", "h:1", "", ""},
      {"http://h/a@b?c=d#frag", "http", "", "h", "/a@b", "c=d"},
      {"/v1/servers?x", "", "", "", "/v1/servers", "x"},
      {"127.0.0.1/v1", "", "", "", "127.0.0.1/v1", ""},
      {"http:///v1", "http", "", "", "/v1", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    URLParts p = SplitURL(c.url);
    EXPECT_EQ(p.scheme, c.scheme);
    EXPECT_EQ(p.userinfo, c.userinfo);
    EXPECT_EQ(p.host, c.host);
    EXPECT_EQ(p.path, c.path);
    EXPECT_EQ(p.query, c.query);
  }
}

TEST(RedactURL, MasksUserInformation) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"https://user:secret@h:1/v1/x?y=1", "https://***@h:1/v1/x?y=1"},
      {"https://user@h/v1", "https://***@h/v1"},
      {"https://h/v1/a@b", "https://h/v1/a@b"},
      {"https://h/v1?mail=a@b", "https://h/v1?mail=a@b"},
      {"/v1/x", "/v1/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(RedactURL(c.in), c.want);
  }
}

// Messages that quote URLs they did not make: libcurl's own, naming a proxy.
TEST(RedactURLsIn, MasksTheUserInformationOfEveryURL) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"Unsupported proxy syntax in 'http://me:s3cretPW@[::1'",
       "Unsupported proxy syntax in 'http://***@[::1'"},
      {"Unsupported proxy scheme for 'foo://me:s3cretPW@proxy.example:8080'",
       "Unsupported proxy scheme for 'foo://***@proxy.example:8080'"},
      {"from https://a:b@h:1/x?u=c@d to http://e@f, \"socks5h://g:h@i\"",
       "from https://***@h:1/x?u=c@d to http://***@f, \"socks5h://***@i\""},
      {"a password with an at: http://me:p@ss@host/", "a password with an at: http://***@host/"},
      {"//me:pw@host/v1", "//***@host/v1"},
      {"invalid path \"//me:pw@host\"", "invalid path \"//***@host\""},
      // No user information, or no URL.
      {"https://h/v1/a@b and https://h?mail=a@b", "https://h/v1/a@b and https://h?mail=a@b"},
      {"write to me@example.test", "write to me@example.test"},
      {"a//b@c and 1://d@e", "a//b@c and 1://d@e"},
      {"http://", "http://"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(base::RedactURLsIn(c.in), c.want);
  }
}

// A proxy setting's secret, taken as written, also where no URL parser could split it.
TEST(UserinfoOf, ProxySettings) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"http://me:s3cretPW@[::1", "me:s3cretPW"},
      {"me:s3cretPW@proxy:3128", "me:s3cretPW"},
      {"http://me:pa/ss@proxy:3128", "me:pa/ss"},
      {"//me@proxy", "me"},
      {"http://proxy:3128", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(base::UserinfoOf(c.in), c.want);
  }
  EXPECT_EQ(base::MaskText("in 'me:pw@h' and 'x://me:pw@h'", "me:pw"),
            "in '***@h' and 'x://***@h'");
  EXPECT_EQ(base::MaskText("unchanged", ""), "unchanged");
}

TEST(MaskSecrets, PasswordMembers) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {R"({"root_password":"s3cret","server":{"id":1}})",
       R"({"root_password":"***","server":{"id":1}})"},
      {R"({"password" : "a\"b,c", "x": 1})", R"({"password" : "***", "x": 1})"},
      {R"({"a":{"password":123},"b":[{"root_password":"q"}]})",
       R"({"a":{"password":"***"},"b":[{"root_password":"***"}]})"},
      {R"({"password":{"x":"}"},"n":2})", R"({"password":"***","n":2})"},
      {R"({"pass\u0077ord":"x"})", R"({"pass\u0077ord":"***"})"},
      {R"({"root_password":null})", R"({"root_password":null})"},
      {R"({"action":{"id":7},"wss_url":"wss://console.example/?token=abc"})",
       R"({"action":{"id":7},"wss_url":"***"})"},
      {R"({"name":"password","v":"root_password"})", R"({"name":"password","v":"root_password"})"},
      {R"({"passwords":"x","Password":"y"})", R"({"passwords":"x","Password":"***"})"},
      // Replies are decoded without regard to letter case, so the names are matched so too.
      {R"({"PASSWORD":"a","Root_Password":"b","WSS_URL":"c"})",
       R"({"PASSWORD":"***","Root_Password":"***","WSS_URL":"***"})"},
      {R"({"PASS\u0057ORD":"x"})", R"({"PASS\u0057ORD":"***"})"},
      {R"({"password":"abc)", R"({"password":"***")"},
      {"password: plain text", "password: plain text"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(MaskSecrets(c.in), c.want);
  }
}

}  // namespace
}  // namespace vyr::http
