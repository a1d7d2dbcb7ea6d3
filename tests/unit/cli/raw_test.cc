// The pieces of the raw request: where a path leads, fields, headers, methods and the
// error texts of replies.
#include "cli/raw/raw.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "vyr/base/errors.h"
#include "vyr/base/strings.h"

namespace vyr::cli {
namespace {

// The endpoint every case resolves against; its trailing slash and /v1/ prefix are what the
// expected URLs extend, so a path with or without a leading slash lands under /v1/.
const char kServer[] = "https://api.example.test/v1/";

// Each path resolves below kServer. Dot segments that stay inside the endpoint collapse
// (servers/../images becomes images), while "..." is an ordinary segment. A fragment is dropped.
// Spaces, pipes and non-ASCII bytes are percent-encoded, but an existing %20 is kept as written
// rather than encoded twice.
TEST(RawURLTest, PathsBelowTheEndpoint) {
  struct Case {
    const char* path;
    const char* url;
  } cases[] = {
      {"/servers", "https://api.example.test/v1/servers"},
      {"servers", "https://api.example.test/v1/servers"},
      {"servers?name=web", "https://api.example.test/v1/servers?name=web"},
      {"/servers/5/actions/poweron", "https://api.example.test/v1/servers/5/actions/poweron"},
      {"./servers", "https://api.example.test/v1/servers"},
      {"servers/../images", "https://api.example.test/v1/images"},
      {"?page=2", "https://api.example.test/v1/?page=2"},
      {"servers#top", "https://api.example.test/v1/servers"},
      {"servers?name=my web&x=a|b", "https://api.example.test/v1/servers?name=my%20web&x=a%7Cb"},
      {"/servers/w\xc3\xa4", "https://api.example.test/v1/servers/w%C3%A4"},
      {"/servers/a%20b", "https://api.example.test/v1/servers/a%20b"},
      {"images/...", "https://api.example.test/v1/images/..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    base::Result<std::string> got = rawURL(kServer, c.path);
    ASSERT_TRUE(got.ok()) << got.error().Message();
    EXPECT_EQ(*got, c.url);
  }
  // The same joining applies to an endpoint given by IP address and port over plain http.
  EXPECT_EQ(*rawURL("http://127.0.0.1:8080/", "servers"), "http://127.0.0.1:8080/servers");
}

// Every entry must fail with a UsageError and one message built from the quoted path. The entries
// cover full and scheme-relative URLs, other schemes, a colon in the first segment, and any dot
// segment that climbs above /v1/, including percent-encoded or backslash spellings of such a
// climb. Control bytes and the empty path are refused too.
TEST(RawURLTest, AnythingElseIsRefused) {
  const char* refused[] = {
      "https://evil.example/v1/servers",
      "https://api.example.test/v1/servers",  // even the endpoint itself: only paths
      "HTTP://api.example.test/v1/servers",
      "//evil.example/v1/servers",
      "///servers",
      "mailto:ops@example.test",
      "servers:poweron",
      "../servers",
      "/../servers",
      "..",
      "/..",
      "servers/../../x",
      "./../v2/servers",
      "%2e%2e/servers",
      "/%2E%2E/v2",
      "servers/..%2f..%2fx",
      "servers%5c..%5c..",
      "\\\\evil.example\\v1",
      "/servers\\..\\..",
      "/servers\n",
      "/servers\x7f",
      "",
  };
  for (const char* path : refused) {
    SCOPED_TRACE(path);
    base::Result<std::string> got = rawURL(kServer, path);
    // On an unexpected success the streamed *got shows which URL was produced.
    ASSERT_FALSE(got.ok()) << *got;
    EXPECT_TRUE(got.error().Is<base::UsageError>());
    // The message quotes the path through base::Quote, so the expectation builds it the same way
    // instead of hand-escaping entries that hold a newline or a DEL byte.
    EXPECT_EQ(got.error().Message(), "invalid path " + base::Quote(path) +
                                         ": give a path below the endpoint, such as /servers");
  }
}

// withPage puts page and per_page first in the query, then the other parameters in their original
// order. An existing per_page is kept over the default (5 stays, 50 is unused), an existing page
// is replaced (9 becomes 3), and a bare trailing "?" adds no empty parameter.
TEST(RawURLTest, PagesSetInTheQuery) {
  EXPECT_EQ(withPage("http://h/v1/servers", 1, 50), "http://h/v1/servers?page=1&per_page=50");
  EXPECT_EQ(withPage("http://h/v1/servers?name=x", 2, 50),
            "http://h/v1/servers?page=2&per_page=50&name=x");
  EXPECT_EQ(withPage("http://h/v1/actions?per_page=5&page=9&status=running", 3, 50),
            "http://h/v1/actions?page=3&per_page=5&status=running");
  EXPECT_EQ(withPage("http://h/v1/servers?", 4, 50), "http://h/v1/servers?page=4&per_page=50");
}

// fieldValue types a field's text. true, false, null and numbers in strict JSON spelling become
// typed values, and 18446744073709551615 still fits as an unsigned integer. Integers past 64 bits
// keep their digit text through numberText. Everything else stays a string: leading zeros, a plus
// sign, hex, other letter cases, the empty text, and 1e400, which a double cannot hold.
TEST(RawFieldTest, TypedValues) {
  struct Case {
    const char* text;
    OrderedJSON want;
  } cases[] = {
      {"true", true},
      {"false", false},
      {"null", nullptr},
      {"12", 12},
      {"-3", -3},
      {"1.5", 1.5},
      {"1e3", 1000.0},
      {"18446744073709551615", 18446744073709551615u},
      // Integers beyond 64 bits: sent as written, never through a double.
      {"18446744073709551617", numberText("18446744073709551617")},
      {"-9223372036854775809", numberText("-9223372036854775809")},
      // Texts: not JSON numbers, other spellings, and a number JSON cannot hold.
      {"012", "012"},
      {"+1", "+1"},
      {"1.", "1."},
      {".5", ".5"},
      {"0x10", "0x10"},
      {"True", "True"},
      {"NULL", "NULL"},
      {"1e400", "1e400"},
      {"", ""},
      {"web 1", "web 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    base::Result<OrderedJSON> got = fieldValue("k", c.text);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, c.want);
  }
  // A value that is not valid UTF-8 is refused, and the message names the key passed as the first
  // argument.
  EXPECT_EQ(fieldValue("name", "\xff").error().Message(), "field \"name\" is not valid UTF-8 text");

  // splitField cuts at the first '=', so later '=' signs stay in the value and an empty value is
  // allowed; an empty key, or text with no '=' at all, is refused.
  EXPECT_EQ(*splitField("a=b=c"), (std::pair<std::string, std::string>{"a", "b=c"}));
  EXPECT_EQ(*splitField("a="), (std::pair<std::string, std::string>{"a", ""}));
  for (const char* bad : {"=x", "x", ""}) {
    EXPECT_EQ(splitField(bad).error().Message(),
              "invalid field " + base::Quote(bad) + ": expected key=value");
  }
}

// Each case either expects a name and value or an exact UsageError message. The name ends at the
// first colon, so "a: b" keeps its inner colon, and an empty value is allowed. Authorization in
// any letter case and Host are refused. A name that is empty or holds a space is refused. CR, LF,
// tab or any other control byte refuses the header, with the bytes escaped in the message.
TEST(RawHeaderTest, ParsedOrRefused) {
  struct Case {
    const char* text;
    std::optional<api::Header> header;
    const char* err;
  } cases[] = {
      {"X-Request-Id: abc", api::Header{"X-Request-Id", "abc"}, ""},
      {"Accept:text/plain", api::Header{"Accept", "text/plain"}, ""},
      {"X-Empty:", api::Header{"X-Empty", ""}, ""},
      {"X-Colon: a: b", api::Header{"X-Colon", "a: b"}, ""},
      {"Authorization: Bearer other",
       {},
       "the Authorization header cannot be given: vyr sends the token"},
      {"authorization:x", {}, "the Authorization header cannot be given: vyr sends the token"},
      {"Host: evil.example", {}, "the Host header cannot be given: requests go to the endpoint"},
      {"NoColon", {}, "invalid header \"NoColon\": expected \"Name: value\""},
      {": value", {}, "invalid header \": value\": expected \"Name: value\""},
      {"Bad Name: v", {}, "invalid header \"Bad Name: v\": expected \"Name: value\""},
      {"X: a\r\nInjected: b",
       {},
       "header \"X: a\\r\\nInjected: b\" must not contain control characters"},
      {"X: a\tb", {}, "header \"X: a\\tb\" must not contain control characters"},
      {"X\x01: b", {}, "header \"X\\x01: b\" must not contain control characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    base::Result<api::Header> got = parseHeaderFlag(c.text);
    // An engaged optional marks a case that must parse; an empty one marks a case that must fail
    // with exactly c.err.
    if (c.header) {
      ASSERT_TRUE(got.ok()) << got.error().Message();
      EXPECT_EQ(got->name, c.header->name);
      EXPECT_EQ(got->value, c.header->value);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_TRUE(got.error().Is<base::UsageError>());
      EXPECT_EQ(got.error().Message(), c.err);
    }
  }
}

// An empty method gives GET when the second argument is false and POST when it is true. Given
// methods are upper-cased, and only GET, POST, PUT, PATCH and DELETE pass. HEAD, CONNECT, a
// trailing space, an embedded CR LF and an unknown word all get the same message.
TEST(RawMethodTest, DefaultsAndRefusals) {
  EXPECT_EQ(*rawMethod("", false), "GET");
  EXPECT_EQ(*rawMethod("", true), "POST");
  EXPECT_EQ(*rawMethod("patch", false), "PATCH");
  EXPECT_EQ(*rawMethod("Delete", true), "DELETE");
  for (const char* bad : {"HEAD", "CONNECT", "GET ", "GET\r\nX: y", "G"}) {
    EXPECT_EQ(rawMethod(bad, false).error().Message(),
              "invalid --method " + base::Quote(bad) + " (use GET, POST, PUT, PATCH or DELETE)");
  }
}

TEST(RawReplyErrorTest, TheAPIErrorOrTheBodyShortened) {
  // Builds a reply with only status and body set and returns the message rawReplyError makes from
  // it.
  auto message = [](int status, std::string body) {
    api::HttpResponse r;
    r.status = status;
    r.body = std::move(body);
    return rawReplyError(r).Message();
  };
  // A JSON error object gives its message with its code in parentheses. Otherwise the body text is
  // used, with http_<status> as the code, and an empty body falls back to the status phrase. Runs
  // of whitespace, including CR, LF and tab, become one space, and both ends are trimmed.
  EXPECT_EQ(message(404, R"({"error":{"code":"not_found","message":"server not found"}})"),
            "server not found (not_found)");
  EXPECT_EQ(message(502, ""), "Bad Gateway (http_502)");
  EXPECT_EQ(message(503, "  upstream\r\n\tdown  "), "upstream down (http_503)");
  EXPECT_EQ(message(502, "<html>\n<b>bad gateway</b>\n</html>\n"),
            "<html> <b>bad gateway</b> </html> (http_502)");
  // The body here is 302 bytes; the message keeps 200 of them (the two-byte sequence plus 198 x)
  // and appends "...".
  std::string lng = "\xc3\xa4" + std::string(300, 'x');
  EXPECT_EQ(message(500, lng), "\xc3\xa4" + std::string(198, 'x') + "... (http_500)");
  // Cut where a character starts, never inside one.
  EXPECT_EQ(message(500, std::string(199, 'x') + "\xc3\xa4" + "yyyy"),
            std::string(199, 'x') + "... (http_500)");
  // The leading control byte is dropped while the printable characters after it are kept.
  EXPECT_EQ(message(500, "\x1b[31mred"), "[31mred (http_500)");
}

// parseReply keeps object members in the order received, and encodeOrdered writes them back
// indented by two spaces, with empty objects and arrays as {} and [].
TEST(RawJSONTest, ReindentedInTheOrderReceived) {
  OrderedJSON doc = parseReply(R"({"z":1,"a":[true,null,{"k":"v"}],"m":{},"e":[],"f":2.5})");
  ASSERT_FALSE(doc.is_discarded());
  output::JsonEncoder e(output::JsonOptions::Indented());
  encodeOrdered(e, doc);
  EXPECT_EQ(e.str(),
            "{\n  \"z\": 1,\n  \"a\": [\n    true,\n    null,\n    {\n      \"k\": \"v\"\n    }\n"
            "  ],\n  \"m\": {},\n  \"e\": [],\n  \"f\": 2.5\n}");
  EXPECT_TRUE(parseReply("hello").is_discarded());
  EXPECT_TRUE(parseReply("").is_discarded());
  // Five thousand nested arrays are well-formed JSON, so the discarded result shows parseReply
  // refuses nesting at this depth.
  EXPECT_TRUE(parseReply(std::string(5000, '[') + std::string(5000, ']')).is_discarded());
  // listMember picks servers among the three array members here; an object with no such member, or
  // a top-level array, gives the empty string.
  EXPECT_EQ(listMember(parseReply(R"({"meta":[],"count":2,"servers":[],"more":[]})")), "servers");
  EXPECT_EQ(listMember(parseReply(R"({"server":{}})")), "");
  EXPECT_EQ(listMember(parseReply("[1]")), "");
}

// Numbers are written back in the exact spelling received: the 64-bit limits, integers past 64
// bits, a hundred digits, 1.10, -0.0 and both exponent cases. Invalid UTF-8 in a string or key is
// replaced by the same three-byte sequence, once for each byte of the broken piece in these cases.
// A repeated key keeps its first position with its last value.
TEST(RawJSONTest, NumbersAsTheyCameAndTextAsUTF8) {
  struct Case {
    const char* name;
    std::string reply;
    std::string want;
  } cases[] = {
      {"64-bit integers", "[9223372036854775807,-9223372036854775808,18446744073709551615]",
       "[\n  9223372036854775807,\n  -9223372036854775808,\n  18446744073709551615\n]"},
      {"beyond 64 bits", R"({"n":18446744073709551617,"m":-18446744073709551617})",
       "{\n  \"n\": 18446744073709551617,\n  \"m\": -18446744073709551617\n}"},
      {"a hundred digits", "[" + std::string(100, '7') + "]",
       "[\n  " + std::string(100, '7') + "\n]"},
      {"fractions and exponents", "[1.10,1e3,-0.0,2.5E-3,0.30000000000000004]",
       "[\n  1.10,\n  1e3,\n  -0.0,\n  2.5E-3,\n  0.30000000000000004\n]"},
      {"a stray byte in a text",
       "{\"name\":\"a\xff"
       "b\"}",
       "{\n  \"name\": \"a\xef\xbf\xbd"
       "b\"\n}"},
      {"a cut sequence in a key", "{\"k\xc3\":[\"\xe2\x82\"]}",
       "{\n  \"k\xef\xbf\xbd\": [\n    \"\xef\xbf\xbd\xef\xbf\xbd\"\n  ]\n}"},
      {"valid UTF-8 unchanged", "[\"\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80\"]",
       "[\n  \"\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80\"\n]"},
      {"a repeated key keeps its place and the last value", R"({"a":1,"b":2,"a":3})",
       "{\n  \"a\": 3,\n  \"b\": 2\n}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OrderedJSON doc = parseReply(c.reply);
    ASSERT_FALSE(doc.is_discarded());
    output::JsonEncoder e(output::JsonOptions::Indented());
    encodeOrdered(e, doc);
    // The encoder's error is checked so a failed encode cannot pass through a partial string that
    // happens to match.
    ASSERT_FALSE(e.Err());
    EXPECT_EQ(e.str(), c.want);
  }
  // Still not JSON: a stray byte outside a text, a number that JSON does not spell.
  for (const char* bad : {"[1]\xff", "[01]", "[1.]", "{\"a\":1,}"}) {
    SCOPED_TRACE(bad);
    EXPECT_TRUE(parseReply(bad).is_discarded());
  }
}

}  // namespace
}  // namespace vyr::cli
