// Decoding straight from the text against decoding through the tree: where the scanner takes
// a text it must give exactly the record the tree gives, and it must give up on every text
// that the tree reads differently or refuses.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "server_text.h"
#include "support/result.h"
#include "vyr/api/json.h"
#include "vyr/api/responses.h"
#include "vyr/api/types.h"
#include "vyr/output/json.h"

namespace vyr::api {
namespace {

using servertext::kServer;
using servertext::serverWith;

struct scanCase {
  std::string name;
  std::string text;
  bool scanned;  // whether the scanner takes it (else the tree decides)
};

// Checks one text both ways for record T.
template <class T>
void check(const scanCase& c) {
  // Every failure reported below carries the case's name, since all cases of a test run through
  // this one function.
  SCOPED_TRACE(c.name);
  // The tree decodes every text, whether or not the scanner takes it, so its result is ready for
  // the comparisons below.
  base::Result<T> tree = DecodeJSON<T>(c.text);
  // The record starts default-built; members that the text leaves out keep their default values,
  // so the tree's record must have those same defaults to compare equal.
  T scanned{};
  // ScanJSON reports whether it took the text; when it returns false, the contents of scanned are
  // not looked at.
  bool took = ScanJSON(c.text, scanned);
  // The scanner must take exactly the texts marked as scanned. Taking a text marked false fails
  // the test even if both records would agree.
  EXPECT_EQ(took, c.scanned);
  // When the scanner gives up, nothing more is checked: the tree alone decides, and it may accept
  // the text or refuse it.
  if (!took) return;
  // A text the scanner takes must also decode through the tree. The ASSERT stops here before the
  // failed result is dereferenced.
  ASSERT_OK(tree);
  EXPECT_TRUE(scanned == *tree);
  // Encoding both records and comparing the output byte for byte is a second check, beyond
  // operator==, that the two records agree.
  auto a = output::EncodeJSON(scanned);
  auto b = output::EncodeJSON(*tree);
  ASSERT_OK(a);
  ASSERT_OK(b);
  EXPECT_EQ(*a, *b);
}

// The cases run from texts the scanner must take, including edges such as an id of -0 or
// INT64_MAX, to texts it must leave to the tree.
TEST(ScanTest, ServersTakenDecodeAsThroughTheTree) {
  const std::vector<scanCase> cases = {
      {"every member", kServer, true},
      {"members out of order, unknown members of every kind",
       R"( { "zz": {"a": [1, -2.5e-3, true, null, "x\u0041", {}, []]}, "status": "off",
             "id": 1, "extra": null, "labels": {} } )",
       true},
      {"null for required, nullable and optional members",
       R"({"id": null, "name": null, "image": null, "labels": null, "volumes": null,
           "backup_window": null, "public_net": null, "created": null})",
       true},
      {"empty object", "{}", true},
      {"null reply", "null", true},
      {"float member from integers and exponents", serverWith(R"("memory": 0.5)", R"("memory": 4)"),
       true},
      {"float member in exponent form", serverWith(R"("memory": 0.5)", R"("memory": 1E-1)"), true},
      {"negative zero integer", serverWith(R"("id": 42)", R"("id": -0)"), true},
      {"largest integer", serverWith(R"("id": 42)", R"("id": 9223372036854775807)"), true},
      {"numbers at the ends of a double in an unknown member",
       R"({"zz": [1.7976931348623157e308, -4.9e-324, 18446744073709551616]})", true},
      {"float beyond 64-bit integers",
       serverWith(R"("memory": 0.5)", R"("memory": 18446744073709551617)"), true},
      // Left to the tree: it reads these differently from a plain reading, or refuses them.
      {"key in another letter case", serverWith(R"("locked")", R"("Locked")"), false},
      {"repeated member", serverWith(R"("locked": false)", R"("locked": false, "locked": true)"),
       false},
      {"repeated label", serverWith(R"("env": "prod")", R"("env": "prod", "env": "dev")"), false},
      {"invalid UTF-8", serverWith("web-", "web-\xff"), false},
      {"byte order mark", "\xEF\xBB\xBF{}", false},
      {"text for an integer", serverWith(R"("id": 42)", R"("id": "42")"), false},
      {"fraction for an integer", serverWith(R"("id": 42)", R"("id": 42.0)"), false},
      {"integer beyond 64 bits", serverWith(R"("id": 42)", R"("id": 9223372036854775808)"), false},
      {"float member out of range", serverWith(R"("memory": 0.5)", R"("memory": 1e39)"), false},
      {"number for a text", serverWith(R"("name": "web-\u00e9")", R"("name": 5)"), false},
      {"bad time", serverWith("2024-01-02T03:04:05.5+01:00", "yesterday"), false},
      {"object for a list", serverWith(R"("volumes": [])", R"("volumes": {})"), false},
      {"list for a record", serverWith(R"("protection": {"delete": true})", R"("protection": [])"),
       false},
      {"array reply", "[]", false},
      {"trailing comma", serverWith(R"("volumes": [])", R"("volumes": [1,])"), false},
      {"leading zero", serverWith(R"("id": 42)", R"("id": 042)"), false},
      {"lone surrogate", serverWith(R"(\ud83d\ude00)", R"(\ud83d)"), false},
      {"bad escape", serverWith(R"(\/)", R"(\x)"), false},
      {"control character in a text", serverWith("web-", "web-\x01"), false},
      {"missing colon", serverWith(R"("locked": false)", R"("locked" false)"), false},
      {"bad literal in an unknown member", R"({"zz": nul})", false},
      {"number beyond a double in an unknown member", R"({"zz": [1, -1.5e400]})", false},
      {"integer beyond a double in an unknown member", "{\"zz\": 1" + std::string(400, '0') + "}",
       false},
      {"unclosed", R"({"id": 1)", false},
      {"text after the value", R"({"id": 1} x)", false},
      {"empty text", "", false},
      {"deep nesting in an unknown member",
       "{\"zz\":" + std::string(300, '[') + std::string(300, ']') + "}", false},
  };
  // Each case is checked as a Server record, under its own trace.
  for (const scanCase& c : cases) check<Server>(c);
}

TEST(ScanTest, FreeFormMembersAreLeftToTheTree) {
  // time_series holds free-form members, so a text that contains it must be left to the tree.
  check<Metrics>(
      {"time series", R"({"step": 60, "time_series": {"cpu": {"values": [[1, "0.5"]]}}})", false});
  // The same record without time_series may go through the scanner.
  check<Metrics>({"no series", R"({"step": 60, "start": "2024-01-01T00:00:00Z"})", true});
}

// Each body goes through ParseListServersResponse, and its payload is compared with a plain tree
// decode of that same body.
TEST(ScanTest, RepliesDecodeThroughEitherPath) {
  // A reply the scanner takes and one it leaves to the tree give their payloads alike.
  for (const std::string& body :
       {std::string(R"({"servers": [)") + kServer + R"(], "meta": {"pagination": {"page": 1,
        "per_page": 50, "total_entries": 1, "next_page": null}}})",
        std::string(R"({"servers": [)") + kServer + R"(], "Meta": {"pagination": {"page": 1}}})"}) {
    // Status 200 with a JSON content type is the response for which the test expects JSON200 to be
    // filled.
    HttpResponse resp;
    resp.status = 200;
    resp.headers = {{"Content-Type", "application/json"}};
    resp.body = body;
    base::Result<ListServersResponse> got = ParseListServersResponse(resp);
    ASSERT_OK(got);
    ASSERT_TRUE(got->JSON200.has_value());
    base::Result<ListServersPayload> tree = DecodeJSON<ListServersPayload>(body);
    ASSERT_OK(tree);
    // The payloads must be equal whichever path the parser took. The second body's "Meta" key, in
    // another letter case, is the kind of text left to the tree.
    EXPECT_TRUE(*got->JSON200 == *tree);
    // Each body lists kServer once, so both paths must yield exactly one server.
    EXPECT_EQ(got->JSON200->servers.size(), 1u);
  }
  // A body that is not JSON fails as before and leaves no payload.
  HttpResponse bad;
  bad.status = 200;
  bad.headers = {{"Content-Type", "application/json"}};
  // The body stops inside the servers list, so neither the scanner nor the tree can decode it.
  bad.body = R"({"servers": [)";
  base::Result<ListServersResponse> got = ParseListServersResponse(bad);
  ASSERT_FALSE(got.ok());
  // substr(0, 6) takes exactly the length of "json: ", so only the message's prefix is checked.
  EXPECT_EQ(got.error().Message().substr(0, 6), "json: ");
}

}  // namespace
}  // namespace vyr::api
