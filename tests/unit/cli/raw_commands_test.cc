// vyr api run in-process against the test process's fake API: what it sends, what it prints,
// and what it refuses to send.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/raw/raw.h"
#include "support/command_run.h"
#include "support/fake_api.h"
#include "vyr/output/json.h"

namespace vyr::testing {
namespace {

using nlohmann::json;

class RawCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(fake_, nullptr);
    fake_->Reset();
  }

  void seedServers(int n) {
    json servers = json::array();
    for (int i = 1; i <= n; ++i)
      servers.push_back({{"id", i}, {"name", "web-" + std::to_string(i)}, {"status", "running"}});
    fake_->Seed({{"servers", servers}});
    fake_->ClearLog();
  }

  // Runs vyr api --paginate over pages, each given as the reply to its request: what it
  // prints is what the merged tree gives, after a request for each page.
  void expectMergedTree(const std::vector<std::string>& pages);

  FakeAPI* fake_ = SharedFakeAPI();
  CommandRunner vyr{fake_};
};

// The error body the fake gives a scripted 500 "boom", as vyr api prints a body.
const char* const kBoom =
    "{\n  \"error\": {\n    \"code\": \"server_error\",\n    \"message\": \"boom\"\n  }\n}\n";

TEST_F(RawCommandTest, PrintsTheReplyReindented) {
  fake_->Script({{{"method", "GET"},
                  {"path", "/v1/servers/5"},
                  {"raw", R"({"server":{"name":"web","id":5,"labels":{},"ips":[1,2.5]}})"},
                  {"content_type", "application/json"}}});
  EXPECT_EQ(vyr.Run({"api", "/servers/5"}), (RunResult{"{\n"
                                                       "  \"server\": {\n"
                                                       "    \"name\": \"web\",\n"
                                                       "    \"id\": 5,\n"
                                                       "    \"labels\": {},\n"
                                                       "    \"ips\": [\n"
                                                       "      1,\n"
                                                       "      2.5\n"
                                                       "    ]\n"
                                                       "  }\n"
                                                       "}\n",
                                                       "", 0}));
  json req = fake_->Requests()[0];
  EXPECT_EQ(LoggedHeader(req, "Authorization"), "Bearer vyr_test-token-0123456789");
  EXPECT_EQ(req["body"], "");

  // Any other body as it came.
  fake_->Script(
      {{{"path", "/v1/servers/6"}, {"raw", "plain\ttext"}, {"content_type", "text/plain"}}});
  EXPECT_EQ(vyr.Run({"api", "servers/6"}), (RunResult{"plain\ttext", "", 0}));
}

TEST_F(RawCommandTest, NumbersAndTextsOfTheReplyAsTheyCame) {
  const std::string reply = "{\"n\":18446744073709551617,\"f\":1.10,\"name\":\"web\xff\"}";
  std::vector<int> bytes;  // the fake takes bytes that are not UTF-8 as a list of values
  for (unsigned char ch : reply) bytes.push_back(ch);
  fake_->Script(
      {{{"path", "/v1/servers/7"}, {"raw", bytes}, {"content_type", "application/json"}}});
  EXPECT_EQ(vyr.Run({"api", "/servers/7"}),
            (RunResult{"{\n  \"n\": 18446744073709551617,\n  \"f\": 1.10,\n"
                       "  \"name\": \"web\xef\xbf\xbd\"\n}\n",
                       "", 0}));

  // And a field beyond 64 bits goes out as it was given.
  fake_->Script({{{"method", "POST"}, {"path", "/v1/echo"}, {"body", json::object()}}});
  fake_->ClearLog();
  ASSERT_EQ(vyr.Run({"api", "/echo", "-F", "n=18446744073709551617"}).code, 0);
  EXPECT_EQ(fake_->Requests()[0]["body"], R"({"n":18446744073709551617})");
}

TEST_F(RawCommandTest, PaginateMergesEveryPage) {
  seedServers(5);
  fake_->Config({{"max_per_page", 2}});
  RunResult r = vyr.Run({"api", "--paginate", "/servers?status=running"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(SentLines(*fake_),
            (std::vector<std::string>{"GET /v1/servers?page=1&per_page=50&status=running",
                                      "GET /v1/servers?page=2&per_page=50&status=running",
                                      "GET /v1/servers?page=3&per_page=50&status=running"}));
  json doc = json::parse(r.out, nullptr, false);
  ASSERT_TRUE(doc.is_object()) << r.out;
  std::vector<int> ids;
  for (const auto& s : doc["servers"]) ids.push_back(s["id"]);
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4, 5}));
  // The last page's paging: nothing more to read.
  EXPECT_EQ(doc["meta"]["pagination"]["page"], 3);
  EXPECT_TRUE(doc["meta"]["pagination"]["next_page"].is_null());
  EXPECT_EQ(r.out.substr(0, 5), "{\n  \"") << r.out;

  // A next page that is not larger ends it, as in every list; an empty page too.
  fake_->ClearLog();
  fake_->Script({{{"method", "GET"},
                  {"path", "/v1/actions"},
                  {"times", -1},
                  {"body",
                   {{"actions", {{{"id", 7}}}},
                    {"meta", {{"pagination", {{"page", 1}, {"next_page", 1}}}}}}}}});
  r = vyr.Run({"api", "--paginate", "actions"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(SentLines(*fake_).size(), 1u);
  // A reply without a list is printed as it came, after one request.
  fake_->ClearLog();
  fake_->Script({{{"path", "/v1/servers/5"}, {"body", {{"server", {{"id", 5}}}}}}});
  EXPECT_EQ(vyr.Run({"api", "--paginate", "/servers/5"}),
            (RunResult{"{\n  \"server\": {\n    \"id\": 5\n  }\n}\n", "", 0}));
  EXPECT_EQ(SentLines(*fake_), std::vector<std::string>{"GET /v1/servers/5?page=1&per_page=50"});
  // A failed page fails the run: the pages read before it are not printed, its error body is.
  fake_->Config({{"max_per_page", 2}});
  fake_->Script({{{"path", "/v1/servers"}, {"skip", 1}, {"status", 500}, {"message", "boom"}}});
  r = vyr.Run({"api", "--paginate", "/servers"});
  EXPECT_EQ(r.out, kBoom);
  EXPECT_EQ(r.code, 1);
}

// The pages merged as one tree of every value, as the first page with every page's items in
// its list and the last page's meta, written indented: what --paginate prints, byte for byte.
std::string MergedTree(const std::vector<std::string>& pages) {
  cli::OrderedJSON merged;
  std::string key;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    cli::OrderedJSON doc = cli::parseReply(pages[i]);
    std::string member = cli::listMember(doc);
    // A first page without a list is printed alone: as it came when it is not JSON.
    if (i == 0 && doc.is_discarded()) return pages[i];
    if (i == 0 && member.empty()) {
      merged = std::move(doc);
      break;
    }
    if (i == 0) {
      key = member;
      merged = std::move(doc);
      continue;
    }
    for (cli::OrderedJSON& item : doc[member]) merged[key].push_back(std::move(item));
    if (doc.contains("meta")) merged["meta"] = std::move(doc["meta"]);
  }
  output::JsonEncoder e(output::JsonOptions::Indented());
  cli::encodeOrdered(e, merged);
  EXPECT_FALSE(e.Err());
  return e.Take() + "\n";
}

void RawCommandTest::expectMergedTree(const std::vector<std::string>& pages) {
  json rules = json::array();
  for (std::size_t i = 0; i < pages.size(); ++i) {
    rules.push_back({{"method", "GET"},
                     {"path", "/v1/servers"},
                     {"query", "page=" + std::to_string(i + 1) + "&per_page=50"},
                     {"status", 200},
                     {"content_type", "application/json"},
                     {"raw", pages[i]}});
  }
  fake_->Script(rules);
  fake_->ClearLog();
  RunResult r = vyr.Run({"api", "--paginate", "/servers"});
  EXPECT_EQ(r, (RunResult{MergedTree(pages), "", 0}));
  EXPECT_EQ(SentLines(*fake_).size(), pages.size());
}

TEST_F(RawCommandTest, PaginateWritesWhatTheMergedTreeGives) {
  // Items as the API may write them: numbers of every form, escapes, text beyond ASCII and
  // controls, keys twice (the tree keeps the first place and the last value), nested values,
  // white space; pages without meta and a meta before the list.
  const std::string next2 = R"("meta":{"pagination":{"page":1,"next_page":2}})";
  const std::string next3 = R"("meta":{"pagination":{"page":2,"next_page":3}})";
  const std::string last = R"("meta":{"pagination":{"page":3,"next_page":null}})";
  const std::string plain = R"({"id":1,"name":"web-1","labels":{"a":"b"},"on":true,"x":null})";
  const std::string numbers =
      R"({"id":2,"n":[0,-0,-1,9223372036854775807,9223372036854775808,18446744073709551615,)"
      R"(18446744073709551616,-9223372036854775808,-9223372036854775809,1.10,1e2,1E+2,-0.0,)"
      R"(2.5e-3,123456789012345678901234567890]})";
  const std::string escapes =
      R"({"id":3,"name":"tab\there \"q\" \\ \/ \u00e9 \ud83d\ude00 \u0000 \u001f <&>",)"
      R"("größe":"数据","k\u0065y":"v","\u00e9":1})";
  const std::string twice = R"({"id":4,"a":1,"b":2,"a":3})";
  // The same key written once plain and once with an escape, in either order, and a key of
  // bytes beyond ASCII twice.
  const std::string escapedTwice = R"({"id":6,"q\u0061":1,"qa":2},{"id":7,"qb":1,"q\u0062":2})";
  const std::string wideTwice = R"({"id":8,"größe":1,"gr\u00f6\u00dfe":2})";
  const std::string spaced = "{ \"id\" : 5 , \"deep\" : [ [ ] , { } , [ { \"z\" : [ 1 ] } ] ] }";
  const std::string list = R"({"servers":[)";
  struct Case {
    const char* what;
    std::vector<std::string> pages;
  } cases[] = {
      {"plain items over three pages",
       {list + plain + "," + plain + "]," + next2 + "}", list + plain + "]," + next3 + "}",
        list + plain + "]," + last + "}"}},
      {"numbers of every form", {list + numbers + "]," + last + "}"}},
      {"escapes and wide text", {list + escapes + "," + plain + "]," + last + "}"}},
      {"a key twice in an item, on a later page",
       {list + plain + "]," + next2 + "}", list + twice + "]," + next3 + "}",
        list + plain + "]," + last + "}"}},
      {"a key twice, once with an escape", {list + escapedTwice + "]," + last + "}"}},
      {"a key beyond ASCII twice", {list + wideTwice + "]," + last + "}"}},
      {"white space and nesting", {"{ \"servers\" : [ " + spaced + " ] , " + last + " }"}},
      {"members around the list",
       {R"({"note":"x","servers":[)" + plain + R"(],"after":[1,{"b":2}],)" + next2 + "}",
        list + plain + "]," + last + "}"}},
      {"no meta on the last page: the one before holds",
       {list + plain + R"(],"more":1,)" + next2 + "}", list + plain + "]}"}},
      {"a number beyond a double: the reply as it came",
       {list + R"({"id":1,"f":1e400}],)" + last + "}"}},
      {"a first page without a list", {R"({"server":{"id":1},"meta":{}})"}},
      // At the depth of 1000 a reply is still read; beyond it, it is shown as it came.
      {"an item at the deepest", {list + std::string(998, '[') + std::string(998, ']') + "]}"}},
      {"an item too deep", {list + std::string(999, '[') + std::string(999, ']') + "]}"}},
      {"a member too deep beside the list",
       {list + plain + R"(],"x":)" + std::string(1000, '[') + std::string(1000, ']') + "}"}},
      {"a first page that is not JSON", {R"({"servers":[)"}},
      {"meta before the list",
       {"{" + next2 + R"(,"servers":[)" + plain + "]}",
        "{" + next3 + R"(,"servers":[)" + escapes + "]}",
        "{" + last + R"(,"servers":[)" + numbers + "]}"}},
      {"an empty list", {list + "]," + last + "}"}},
      {"a key twice at the top", {list + plain + R"(],"servers":[)" + escapes + "]," + last + "}"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectMergedTree(c.pages);
  }
}

// A list's items mostly share some of their values and have the same keys in the same order:
// the straight road holds such values once, tests the key that came at a place before first,
// and writes a member of the usual scalar forms in one piece. The same bytes as the tree's,
// wherever a repeat, a key or a scalar differs from what came before.
TEST_F(RawCommandTest, PaginateWritesRepeatsAndUsualMembersAsTheMergedTreeGives) {
  const std::string list = R"({"servers":[)";
  const std::string next2 = R"(],"meta":{"pagination":{"page":1,"next_page":2}}})";
  const std::string next3 = R"(],"meta":{"pagination":{"page":2,"next_page":3}}})";
  const std::string last = R"(],"meta":{"pagination":{"page":3,"next_page":null}}})";
  auto joined = [](const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : ",") + item;
    return out;
  };
  // Values of 64 bytes and more, a few of each kind; the last image differs from the first
  // only in its last byte, one is spaced and one escaped; the types hold the prices, which
  // repeat in their own right.
  const std::string price = R"({"location":"lok1","hourly":{"net":"0.0080","gross":"0.0095"}})";
  const std::string images[] = {
      R"({"id":1,"name":"ubuntu-24.04","description":"Ubuntu 24.04","labels":{"os":"u"}})",
      "{ \"id\" : 2 , \"name\" : \"debian-12\" , \"description\" : \"Debian 12\" }",
      R"({"id":3,"name":"caf\u00e9-1","description":"Caf\u00e9 \"one\"","deprecated":null})",
      R"({"id":1,"name":"ubuntu-24.04","description":"Ubuntu 24.04","labels":{"os":"v"}})",
  };
  const std::string types[] = {
      R"({"id":1,"name":"vs1","cores":1,"prices":[)" + price + "," + price + "]}",
      R"({"id":2,"name":"vs2","cores":2,"prices":[)" + price + "]}",
  };
  const std::string tags[] = {
      R"(["alpha","beta","gamma","delta","epsilon","zeta","eta","theta","iota"])",
      R"([1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28])",
  };
  auto server = [&](int i, const std::string& image) {
    const std::string n = std::to_string(i);
    return R"({"id":)" + n + R"(,"name":"web-)" + n + R"(","image":)" + image +
           R"(,"server_type":)" + types[i % 2] + R"(,"tags":)" + tags[i % 2] +
           R"(,"public_net":{"ipv4":{"ip":"203.0.113.)" + n + R"(","blocked":false},)" +
           R"("dns":"host-)" + n + R"(.example.net"},"locked":false})";
  };
  std::vector<std::string> repeats[3];
  for (int i = 0; i < 150; ++i) repeats[i / 50].push_back(server(i, images[i % 4]));
  // An image with a key twice, once first seen and once where it was held before.
  const std::string twiceImage = R"({"id":1,"name":"a","name":"ubuntu-24.04-with-a-long-name"})";
  std::vector<std::string> twice = {server(1, twiceImage), server(2, images[0])};
  std::vector<std::string> twiceLater = {server(3, images[0]), server(4, images[0])};
  twiceLater.push_back(server(5, images[0].substr(0, images[0].size() - 1) + R"(,"id":9})"));

  // A value held at one depth, then read one level deeper, where it is too deep, or at the
  // deepest: the depth limit holds for every place of a value held once.
  const std::string deep = std::string(997, '[') + std::string(997, ']');
  const std::string deeper = std::string(996, '[') + std::string(996, ']');
  auto deepItems = [&](const std::string& v) {
    return joined({R"({"id":1,"a":)" + v + "}", R"({"id":2,"a":)" + v + "}",
                   R"({"id":3,"b":{"a":)" + v + "}}"});
  };

  // Keys at, around and off the place they had in the items before.
  std::vector<std::string> keyed;
  for (int i = 0; i < 70; ++i) {
    keyed.push_back(R"({"id":)" + std::to_string(i) +
                    R"(,"name":"n","labels":{"env":"prod","role":"db"},"on":true})");
  }
  const std::vector<std::string> offPlace = {
      R"({"name":"n","id":1,"labels":{"role":"db","env":"prod"},"on":true})",
      R"({"id":2,"labels":{},"on":false})",
      R"({"id":3,"name":"n","extra":[1],"labels":{"env":"prod","role":"db","x":1},"on":true})",
      R"({"id":4,"n\u0061me":"n","labels":{"\u0065nv":"prod","role":"db"},"on":true})",
      R"({"id":5,"namex":"n","labels":{"en":"prod","rolex":"db"},"on":true})",
      R"({"id":6,"nam":"n","labels":{"":"prod","Role":"db"},"On":true})",
      R"({"id":7 ,"name" :"n", "labels":{ "env":"prod" ,"role":"db"},"on":true })",
      R"({"id":8,"name":"n","labels":{"env":"prod","role":"db"},"on":true,"id":9})",
  };
  std::vector<std::string> keyedPages[2] = {keyed, keyed};
  for (std::size_t i = 0; i + 1 < offPlace.size(); ++i) keyedPages[1].push_back(offPlace[i]);

  // Members of the usual scalar forms and their neighbours, at every length about the quick
  // tests' sixteen and thirty-two bytes, and at the end of the reply's text.
  std::vector<std::string> scalars;
  for (std::size_t n = 0; n <= 40; ++n) {
    const std::string text(n, 'x');
    const std::string digits = std::string("123456789012345678901234567890").substr(0, n % 31);
    const std::string esc = n < 2 ? text : text.substr(0, n / 2) + "\\n" + text.substr(n / 2);
    const std::string wide = n < 2 ? text : text.substr(0, n / 2) + "\xc3\xa9" + text.substr(n / 2);
    std::string item = R"({"s":")" + text + R"(","e":")" + esc + R"(","w":")" + wide + "\"";
    if (!digits.empty()) {
      item += R"(,"i":)" + digits + R"(,"m":-)" + digits + R"(,"f":)" + digits + ".5" + R"(,"x":)" +
              digits + "e1";
    }
    item += R"(,"z":0,"nz":-0,"t":true,"b":false,"u":null,"a":[)" +
            (digits.empty() ? "0" : digits) + R"(,")" + text + R"(",true,null]})";
    scalars.push_back(item);
  }
  struct Case {
    const char* what;
    std::vector<std::string> pages;
  } cases[] = {
      {"values that repeat, nested in each other and differing late",
       {list + joined(repeats[0]) + next2, list + joined(repeats[1]) + next3,
        list + joined(repeats[2]) + last}},
      {"a key twice in a value first seen, and in one that starts as a value held",
       {list + joined(twice) + next2, list + joined(twiceLater) + next3,
        list + joined(repeats[0]) + last}},
      {"a value held, then one level deeper and too deep", {list + deepItems(deep) + "]}"}},
      {"a value held, then one level deeper at the deepest", {list + deepItems(deeper) + "]}"}},
      {"keys at, around and off their place",
       {list + joined(keyedPages[0]) + next2, list + joined(keyedPages[1]) + next3,
        list + joined(keyed) + "," + offPlace.back() + last}},
      {"scalars of every length", {list + joined(scalars) + last}},
      {"scalars of every length up to the end of the text", {list + joined(scalars) + "]}"}},
      {"integers of every form as members",
       {list + R"({"a":0,"b":-0,"c":-12,"d":123456789012345,"e":1234567890123456,)" +
        R"("f":18446744073709551616,"g":-9223372036854775809,"h":1}],"x":1})"}},
      {"a text at the end", {list + R"({"s":"x"})" + "]}"}},
      {"an integer at the end", {list + R"({"i":12})" + "]}"}},
      {"an integer run on", {list + R"({"i":12x})" + "]}"}},
      {"a text run on", {list + R"({"s":"x"x,"t":1})" + "]}"}},
      {"a boolean run on", {list + R"({"b":truex,"t":1})" + "]}"}},
      {"an integer with a leading zero", {list + R"({"i":012,"t":1})" + "]}"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectMergedTree(c.pages);
  }
}

TEST_F(RawCommandTest, RefusedBeforeAnythingIsSent) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"https://evil.example/v1/servers"},
       "error: invalid path \"https://evil.example/v1/servers\": give a path below the "
       "endpoint, such as /servers\n"},
      {{fake_->endpoint + "/servers"},
       "error: invalid path \"" + fake_->endpoint +
           "/servers\": give a path below the endpoint, such as /servers\n"},
      {{"//127.0.0.1:1/v1/servers"},
       "error: invalid path \"//127.0.0.1:1/v1/servers\": give a path below the endpoint, such "
       "as /servers\n"},
      // A URL given by mistake never shows its password.
      {{"https://me:s3cretPW@evil.example/v1/servers"},
       "error: invalid path \"https://***@evil.example/v1/servers\": give a path below the "
       "endpoint, such as /servers\n"},
      {{"//me:s3cretPW@127.0.0.1:1/v1/servers"},
       "error: invalid path \"//***@127.0.0.1:1/v1/servers\": give a path below the endpoint, "
       "such as /servers\n"},
      {{"../__log"},
       "error: invalid path \"../__log\": give a path below the endpoint, such as /servers\n"},
      {{"%2e%2e/__log"},
       "error: invalid path \"%2e%2e/__log\": give a path below the endpoint, such as /servers\n"},
      {{"-H", "Authorization: Bearer x", "/servers"},
       "error: the Authorization header cannot be given: vyr sends the token\n"},
      {{"-H", "X-A: 1\r\nX-B: 2", "/servers"},
       "error: header \"X-A: 1\\r\\nX-B: 2\" must not contain control characters\n"},
      {{"-X", "HEAD", "/servers"},
       "error: invalid --method \"HEAD\" (use GET, POST, PUT, PATCH or DELETE)\n"},
      {{"--paginate", "-X", "POST", "/servers"},
       "error: --paginate works only with GET requests\n"},
      {{"--paginate", "-F", "a=1", "/servers"}, "error: --paginate works only with GET requests\n"},
      {{"-F", "name", "/servers"}, "error: invalid field \"name\": expected key=value\n"},
      {{"-F", "a=@" + vyr.home() + "/missing/file", "/servers"},
       "error: open " + vyr.home() + "/missing/file: no such file or directory\n"},
      {{"--input", "-", "-F", "a=1", "/servers"},
       "error: if any flags in the group [field input] are set none of the others can be; "
       "[field input] were all set\nRun 'vyr api --help' for usage.\n"},
      {{},
       "error: vyr api expects 1 argument(s), got 0\nUsage: vyr api [options] <path> [flags]\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"api"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_EQ(vyr.Run(args), (RunResult{"", c.err, 2}));
  }
  EXPECT_EQ(fake_->Requests().size(), 0u);
}

TEST_F(RawCommandTest, BodiesAndHeaders) {
  fake_->Script(
      {{{"method", "POST"}, {"path", "/v1/echo"}, {"times", -1}, {"body", json::object()}},
       {{"method", "PUT"}, {"path", "/v1/echo"}, {"times", -1}, {"body", json::object()}}});
  std::string file = vyr.home() + "/note.txt";
  std::ofstream(file) << "line one\nline \"two\"\n";
  ASSERT_EQ(vyr.Run({"api", "/echo",     "-F", "name=web",
                     "-F",  "count=3",   "-F", "on=true",
                     "-F",  "none=null", "-F", "ratio=1.5",
                     "-F",  "id=012",    "-F", "note=@" + file,
                     "-F",  "html=<b>",  "-H", "X-Request-Id: abc-1"})
                .code,
            0);
  json req = fake_->Requests()[0];
  EXPECT_EQ(req["method"], "POST");
  EXPECT_EQ(req["body"], R"({"name":"web","count":3,"on":true,"none":null,"ratio":1.5,"id":"012",)"
                         R"("note":"line one\nline \"two\"\n","html":"\u003cb\u003e"})");
  EXPECT_EQ(LoggedHeader(req, "Content-Type"), "application/json");
  EXPECT_EQ(LoggedHeader(req, "X-Request-Id"), "abc-1");

  // --input sends its bytes as they are, from stdin too; -X and -H Content-Type win.
  fake_->ClearLog();
  ASSERT_EQ(vyr.Run({"api", "-X", "put", "--input", "-", "-H",
                     "Content-Type: application/json; x=y", "echo"},
                    "{ \"raw\" : 1 }\n")
                .code,
            0);
  req = fake_->Requests()[0];
  EXPECT_EQ(req["method"], "PUT");
  EXPECT_EQ(req["body"], "{ \"raw\" : 1 }\n");
  EXPECT_EQ(LoggedHeader(req, "Content-Type"), "application/json; x=y");
}

TEST_F(RawCommandTest, ErrorsAsEveryCommandShowsThem) {
  RunResult missing = vyr.Run({"api", "/servers/99"});
  EXPECT_EQ(missing, (RunResult{"{\n"
                                "  \"error\": {\n"
                                "    \"code\": \"not_found\",\n"
                                "    \"message\": \"server not found\"\n"
                                "  }\n"
                                "}\n",
                                "error: server not found (not_found)\n", 1}));
  std::string page = "<html>\n<head><title>502 Bad Gateway</title></head>\n<body>" +
                     std::string(300, '.') + "</body>\n</html>\n";
  fake_->Script(
      {{{"path", "/v1/servers"}, {"status", 502}, {"raw", page}, {"content_type", "text/html"}}});
  RunResult gateway = vyr.Run({"api", "/servers"});
  std::string line = "<html> <head><title>502 Bad Gateway</title></head> <body>" +
                     std::string(300, '.') + "</body> </html>";
  EXPECT_EQ(gateway.err, "error: " + line.substr(0, 200) + "... (http_502)\n");
  EXPECT_EQ(gateway.code, 1);
  EXPECT_EQ(gateway.out, page);

  // -i: the status line and headers first, also on an error.
  RunResult head = vyr.Run({"api", "-i", "/servers/99"});
  EXPECT_EQ(head.out.substr(0, 23), "HTTP/1.1 404 Not Found\n") << head.out;
  EXPECT_NE(head.out.find("\nContent-Type: application/json\n"), std::string::npos) << head.out;
  EXPECT_EQ(head.out.substr(head.out.size() - missing.out.size() - 2), "\n\n" + missing.out);
  EXPECT_EQ(head.err, "error: server not found (not_found)\n");
  seedServers(1);
  RunResult ok = vyr.Run({"api", "--include", "/servers/1"});
  EXPECT_EQ(ok.out.substr(0, 16), "HTTP/1.1 200 OK\n");
  EXPECT_NE(ok.out.find("\n\n{\n  \"server\": {\n"), std::string::npos) << ok.out;
}

// An error reply's body goes to stdout exactly as a success's would (JSON re-indented in its
// own order, any other body as it came, after the head with -i), the one error line to stderr,
// exit 1.
TEST_F(RawCommandTest, ErrorRepliesKeepTheirBody) {
  const std::string fields =
      R"({"error":{"message":"invalid input in field 'name'","code":"invalid_input",)"
      R"("details":{"fields":[{"name":"name","messages":["is too long"]}]}}})";
  const std::string indented =
      "{\n"
      "  \"error\": {\n"
      "    \"message\": \"invalid input in field 'name'\",\n"
      "    \"code\": \"invalid_input\",\n"
      "    \"details\": {\n"
      "      \"fields\": [\n"
      "        {\n"
      "          \"name\": \"name\",\n"
      "          \"messages\": [\n"
      "            \"is too long\"\n"
      "          ]\n"
      "        }\n"
      "      ]\n"
      "    }\n"
      "  }\n"
      "}\n";
  const std::string invalid = "error: invalid input in field 'name' (invalid_input)\n";
  struct Case {
    std::string name;
    json rule;
    std::vector<std::string> args;
    std::string out, err;
  } cases[] = {
      {"a 422 with its details",
       {{"status", 422}, {"raw", fields}, {"content_type", "application/json"}},
       {"api", "-X", "PUT", "/servers/5", "-F", "name=x"},
       indented,
       invalid},
      {"the same read with --paginate",
       {{"status", 422}, {"raw", fields}, {"content_type", "application/json"}},
       {"api", "--paginate", "/servers/5"},
       indented,
       invalid},
      {"a body that is not JSON",
       {{"status", 503}, {"raw", "down for maintenance\n"}, {"content_type", "text/plain"}},
       {"api", "/servers/5"},
       "down for maintenance\n",
       "error: down for maintenance (http_503)\n"},
      {"an empty body",
       {{"status", 409}, {"raw", ""}},
       {"api", "-X", "DELETE", "/servers/5"},
       "",
       "error: Conflict (http_409)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json rule = c.rule;
    rule["path"] = "/v1/servers/5";
    fake_->Script({rule});
    EXPECT_EQ(vyr.Run(c.args), (RunResult{c.out, c.err, 1}));
    // With -i the body follows the head and its blank line.
    fake_->Script({rule});
    std::vector<std::string> args = c.args;
    args.insert(args.begin() + 1, "-i");
    RunResult head = vyr.Run(args);
    EXPECT_EQ(head.out.rfind("HTTP/1.1 " + std::to_string(c.rule["status"].get<int>()) + " ", 0),
              0u)
        << head.out;
    EXPECT_TRUE(head.out.ends_with("\n\n" + c.out)) << head.out;
    EXPECT_EQ(head.err, c.err);
    EXPECT_EQ(head.code, 1);
  }
}

TEST_F(RawCommandTest, TraceMasksSecretsAndRateLimitsAreRetried) {
  fake_->Script({{{"method", "POST"},
                  {"path", "/v1/servers/5/actions/reset_password"},
                  {"status", 429},
                  {"headers", {{"Retry-After", "1"}}}},
                 {{"method", "POST"},
                  {"path", "/v1/servers/5/actions/reset_password"},
                  {"status", 201},
                  {"body", {{"root_password", "s3cret-root"}}}}});
  RunResult r = vyr.Run({"--debug", "api", "-X", "POST", "/servers/5/actions/reset_password", "-F",
                         "password=hunter2"});
  EXPECT_EQ(r.code, 0) << r.err;
  // The reply is what was asked for; the trace hides the secrets and never shows the token.
  EXPECT_EQ(r.out, "{\n  \"root_password\": \"s3cret-root\"\n}\n");
  std::string url = fake_->endpoint + "/servers/5/actions/reset_password";
  EXPECT_EQ(r.err,
            "--> POST " + url +
                " {\"password\":\"***\"}\n"
                "rate limit reached, retrying in 1s\n"
                "--> POST " +
                url +
                " {\"password\":\"***\"}\n"
                "<-- 201 /v1/servers/5/actions/reset_password {\"root_password\": \"***\"}\n");
  EXPECT_EQ(r.err.find("vyr_test-token"), std::string::npos);
  EXPECT_EQ(fake_->Requests().size(), 2u);
}

// The reply's head is the server's text: -i shows it so that it cannot steer the terminal,
// each header on its one line.
TEST_F(RawCommandTest, IncludeShowsTheHeadVisibly) {
  // Header lines travel as Latin-1: these three characters are the UTF-8 bytes of U+202E.
  const std::string rlo = "\u00e2\u0080\u00ae";
  fake_->Script({{{"path", "/v1/servers"},
                  {"body", {{"servers", json::array()}}},
                  {"headers",
                   {{"X-Note", "\x1b]0;owned\x07red\x1b[31m" + rlo + "\tend"},
                    {"X-Byte", "\u00ff"},
                    {"X-Name\x1b[8m", "hidden"}}}}});
  RunResult r = vyr.Run({"api", "-i", "/servers"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("\nX-Note: \\x1b]0;owned\\x07red\\x1b[31m\\u202e\\x09end\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\nX-Byte: \uFFFD\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nX-Name\\x1b[8m: hidden\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
}

// A redirect within the endpoint is followed with the -H headers; one to another origin ends
// the run naming it, and neither the token nor the headers go there.
TEST_F(RawCommandTest, RedirectsStayWithinTheEndpoint) {
  std::unique_ptr<FakeAPI> other = FakeAPI::Start();
  ASSERT_TRUE(other) << "the second fake API did not start";
  fake_->Script({{{"path", "/v1/servers"},
                  {"status", 302},
                  {"raw", ""},
                  {"headers", {{"Location", "/v1/regions?page=1"}}}}});
  RunResult r = vyr.Run({"api", "-H", "X-Trace: t-1", "/servers"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("\"lok1\""), std::string::npos) << r.out;
  json log = fake_->Requests();
  ASSERT_EQ(log.size(), 2u) << log.dump();
  EXPECT_EQ(log[1]["path"], "/v1/regions");
  EXPECT_EQ(log[1]["query"], "page=1");
  EXPECT_EQ(LoggedHeader(log[1], "X-Trace"), "t-1");
  EXPECT_EQ(LoggedHeader(log[1], "Authorization"), "Bearer vyr_test-token-0123456789");

  for (const std::string method : {"GET", "DELETE"}) {
    SCOPED_TRACE(method);
    fake_->Reset();
    fake_->Script({{{"path", "/v1/servers/5"},
                    {"status", 307},
                    {"raw", "elsewhere"},
                    {"headers", {{"Location", other->endpoint + "/servers/5"}}}}});
    r = vyr.Run({"api", "-X", method, "-H", "X-Trace: t-2", "/servers/5"});
    std::string want = method == "GET" ? "error: redirect to " + other->endpoint +
                                             "/servers/5 leaves the endpoint\n"
                                       : "error: unexpected API response for DELETE "
                                         "/v1/servers/5 (HTTP 307)\n";
    EXPECT_EQ(r, (RunResult{"", want, 1}));
    EXPECT_EQ(other->Requests().size(), 0u);
    EXPECT_EQ(fake_->Requests().size(), 1u);
  }
}

}  // namespace
}  // namespace vyr::testing
