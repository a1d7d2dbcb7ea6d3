// List replies written straight from their text (the held list's sink, JsonItems) against
// decoding them through
// the tree and encoding the items: where the straight path takes a text it must write exactly
// the bytes of the other path, and it must give up on every text it cannot be sure of.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "support/result.h"
#include "support/trick.h"
#include "vyr/api/json.h"
#include "vyr/api/list_read.h"
#include "vyr/api/record_transcode.h"
#include "vyr/api/responses.h"
#include "vyr/api/types.h"
#include "vyr/output/held_list.h"
#include "vyr/output/json.h"
#include "vyr/output/yaml.h"

namespace vyr::api::transcode {
namespace {

// Every member of a server, in table order.
const char* const kServer = R"({
  "backup_window": "22-02", "created": "2024-01-02T03:04:05Z", "floating_ips": [7, 8],
  "id": 42,
  "image": {"architecture": "x86", "created": "2023-01-01T00:00:00Z", "created_from": 3,
            "deprecated": "2030-01-01T00:00:00Z", "description": "Debian 12", "disk_size": 5,
            "id": 1, "image_size": 2.25, "labels": {"os": "debian"},
            "locations": ["lok1", "brn1"], "name": null, "os_flavor": "debian",
            "os_version": "12", "protection": {"delete": false}, "status": "available",
            "type": "system"},
  "labels": {"env": "prod", "role": "web"},
  "location": {"city": "Bern", "country": "CH", "description": "Bern DC 1", "id": 3,
               "name": "brn1", "network_zone": "eu-central", "status": "available"},
  "locked": false, "name": "web-1", "network_blocked": true, "placement_group": 5,
  "primary_disk_size": 40, "primary_network": 7,
  "private_net": [{"ip": "10.0.0.2", "network": 4}, {"ip": null, "network": 5}],
  "protection": {"delete": true},
  "public_net": {"elastic_ip": {"id": 9, "ip": "198.51.100.1"},
                 "ipv4": {"blocked": false, "dns_ptr": "a.example", "id": 2, "ip": "203.0.113.1"},
                 "ipv6": null},
  "rescue_enabled": false,
  "server_type": {"cores": 2, "cpu_type": "shared", "deprecated": false, "description": "VS2",
                  "disk": 40, "id": 2, "included_traffic": 21990232555520, "memory": 0.5,
                  "name": "vs2", "prices": [{"location": "lok1",
                    "price_hourly": {"currency": "EUR", "gross": "0.0095", "net": "0.0080"},
                    "price_monthly": {"currency": "EUR", "gross": "5.9381", "net": "4.9900"}}]},
  "status": "running", "volumes": [1, 2]
})";

const char* const kMeta =
    R"("meta": {"pagination": {"page": 1, "per_page": 50, "previous_page": null,
        "next_page": 2, "last_page": 2, "total_entries": 60}})";

// The text s with its first from replaced by to.
std::string replaced(std::string s, std::string_view from, std::string_view to) {
  auto at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

// A server with one piece of its text replaced.
std::string serverWith(std::string_view from, std::string_view to) {
  return replaced(kServer, from, to);
}

// The text without the white space between its parts (texts keep theirs).
std::string withoutSpace(std::string_view text) {
  std::string out;
  bool inText = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inText) {
      out += c;
      if (c == '\\' && i + 1 < text.size()) {
        out += text[++i];
      } else if (c == '"') {
        inText = false;
      }
      continue;
    }
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    inText = c == '"';
    out += c;
  }
  return out;
}

// A list reply of the given items.
std::string page(const std::vector<std::string>& items) {
  std::string s = R"({"servers": [)";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) s += ", ";
    s += items[i];
  }
  return s + "], " + kMeta + "}";
}

// Compact, with HTML characters as they are.
constexpr output::JsonOptions kHeld{false, false};

// The list operation whose reply payload is P.
template <class P>
const ListOperation& listOperationOf() {
  if constexpr (std::is_same_v<P, ListStacksPayload>) {
    return lists::ListStacks;
  } else {
    static_assert(std::is_same_v<P, ListServersPayload>);
    return lists::ListServers;
  }
}

// One reply's items written to e by the sink of a list's JSON, as the list reader reads a
// page's text.
template <class P>
bool itemsAsJson(std::string_view text, P& payload, output::JsonEncoder& e, std::size_t& count) {
  JsonItems sink(listOperationOf<P>(), e);
  return ScanPage(listOperationOf<P>(), text, &payload, sink, count);
}

struct listCase {
  std::string name;
  std::string text;
  bool taken;  // whether the straight path takes it (else the reply is decoded)
};

// Checks one reply both ways. Both encoders already hold one item, so that the page's items
// must follow it as further elements, and a text given up must leave the first as it was.
template <class P, class T>
void check(const listCase& c, List<T> P::*member, const T& before,
           output::JsonOptions opts = output::JsonOptions::Indented()) {
  SCOPED_TRACE(c.name);
  // The held form is the held list's.
  const bool held = opts.indent == kHeld.indent && opts.escapeHTML == kHeld.escapeHTML;
  std::unique_ptr<output::JsonEncoder> own =
      held ? std::make_unique<output::HeldList>() : std::make_unique<output::JsonEncoder>(opts);
  output::JsonEncoder& fast = *own;
  fast.BeginArray();
  output::EncodeValue(fast, before);
  output::JsonEncoder::Mark mark = fast.Here();
  P payload;
  std::size_t count = 0;
  bool took = itemsAsJson(c.text, payload, fast, count);
  EXPECT_EQ(took, c.taken);

  base::Result<P> tree = DecodeJSON<P>(c.text);
  output::JsonEncoder slow(opts);
  slow.BeginArray();
  output::EncodeValue(slow, before);
  if (!took) {
    fast.Rewind(mark);
    fast.EndArray();
    slow.EndArray();
    EXPECT_EQ(fast.str(), slow.str());
    return;
  }
  // Taken: the scanner takes it too, and the tree reads it alike.
  P scanned;
  EXPECT_TRUE(ScanJSON(c.text, scanned));
  ASSERT_OK(tree);
  for (const T& item : (*tree).*member) output::EncodeValue(slow, item);
  fast.EndArray();
  slow.EndArray();
  if (held) {
    // The held form is printed indented: as an indented encoder writes the items.
    output::JsonEncoder printed(output::JsonOptions::Indented());
    printed.BeginArray();
    output::EncodeValue(printed, before);
    for (const T& item : (*tree).*member) output::EncodeValue(printed, item);
    printed.EndArray();
    base::StringWriter out;
    ASSERT_OK(fast.Held()->WriteIndentedTo(out, "\n"));
    EXPECT_EQ(out.str(), printed.str() + "\n");
    // And as YAML: as the YAML writer writes the items.
    std::vector<T> items = {before};
    for (const T& item : (*tree).*member) items.push_back(item);
    base::StringWriter yaml, treeYaml;
    ASSERT_OK(output::YAML(treeYaml, items));
    ASSERT_OK(fast.Held()->WriteYamlTo(yaml));
    EXPECT_EQ(yaml.str(), treeYaml.str());
  }
  EXPECT_EQ(fast.str(), slow.str());
  EXPECT_EQ(count, ((*tree).*member).size());
  P rest = *tree;
  rest.*member = List<T>();
  EXPECT_TRUE(payload == rest);
}

// Server list replies in the forms a printed list meets them: held as sent, held without white
// space (as the API sends them), and indented.
void checkHeldAndIndented(const std::vector<listCase>& cases, const Server& first) {
  for (const listCase& c : cases) {
    check(c, &ListServersPayload::servers, first, kHeld);
    check({c.name + " (without white space)", withoutSpace(c.text), c.taken},
          &ListServersPayload::servers, first, kHeld);
    check(c, &ListServersPayload::servers, first);
  }
}

TEST(TranscodeTest, ServerListsTakenWriteTheBytesOfTheDecodedItems) {
  VYR_CHECKS_A_TRICK();
  Server first;
  first.id = 1;
  first.name = "first";
  const std::string reordered =
      R"({"volumes": [], "status": "off", "server_type": {"prices": [], "name": "vs1", "id": 1},
          "id": 3, "created": "2024-05-06T07:08:09Z", "labels": {"b": "2", "a": "1"},
          "image": {"type": "system", "name": "debian-12", "architecture": "arm"}})";
  const std::vector<listCase> cases = {
      {"one page of servers", page({kServer, kServer}), true},
      {"no servers", page({}), true},
      {"servers null", R"({"servers": null, "meta": {}})", true},
      {"no servers member", R"({"meta": {"pagination": {"page": 1}}})", true},
      {"null reply", "null", true},
      {"meta before the servers",
       std::string(R"({)") + kMeta + R"(, "servers": [)" + kServer + "]}", true},
      {"members and labels out of order at every level", page({reordered, kServer, reordered}),
       true},
      {"members missing: zero values, null or left out by presence", page({"{}", R"({"id": 5})"}),
       true},
      {"null members of every presence",
       page({R"({"id": null, "name": null, "image": null, "labels": null, "volumes": null,
                 "backup_window": null, "public_net": null, "created": null,
                 "server_type": null, "private_net": [null]})"}),
       true},
      {"a null server", page({"null", kServer}), true},
      {"unknown members of every kind",
       page({serverWith(R"("id": 42)", R"("zz": {"a": [1, -2.5e-3, true, null, "x\u0041", {}, []]},
                         "id": 42, "extra": null)")}),
       true},
      {"unknown keys that share a length or a beginning with a member's",
       page({serverWith(R"("id": 42)", R"("ie": 1, "i": 2, "id_": 3, "id": 42, "ids": [4],
                         "lockex": 5, "name_": 6, "locked_out": 7, "primary_disk_sizes": 8)")}),
       true},
      {"escapes in texts and keys",
       page({serverWith(R"("labels": {"env": "prod", "role": "web"})",
                        R"("labels": {"t\u00e9am": "caf\u00e9 \ud83d\ude00 \"q\" \\ \/ \b\f\n\r\t",
                                      "a\u0000b": "<&>"})")}),
       true},
      {"line and paragraph separators", page({serverWith("web-1", "a\u2028b\\u2029c")}), true},
      {"numbers not in the form they are written",
       page({serverWith(R"("id": 42)", R"("id": -0)"), serverWith("0.5", "1E-1"),
             serverWith("0.5", "4")}),
       true},
      {"times not in the form they are written",
       page({serverWith("2024-01-02T03:04:05Z", "2024-01-02t03:04:05.500000+01:00")}), true},
      {"empty labels and lists", page({serverWith(R"({"env": "prod", "role": "web"})", "{}")}),
       true},
      {"white space everywhere", std::string(" \n\t") + page({kServer}) + " \r\n", true},
      // Given up: the reply is decoded instead.
      {"repeated member",
       page({serverWith(R"("locked": false)", R"("locked": false, "locked": true)")}), false},
      {"repeated member out of order",
       page({serverWith(R"("locked": false)", R"("locked": false, "id": 3)")}), false},
      {"repeated label", page({serverWith(R"("env": "prod")", R"("env": "prod", "env": "dev")")}),
       false},
      {"repeated label out of order",
       page({serverWith(R"("env": "prod", "role": "web")",
                        R"("role": "web", "env": "prod", "role": "x")")}),
       false},
      {"repeated member after one out of order",
       page({R"({"id": 1, "name": "a", "created": "2024-01-02T03:04:05Z", "id": 2})"}), false},
      {"key in another letter case", page({serverWith(R"("locked")", R"("Locked")")}), false},
      {"key in two other letter cases",
       page({kServer, serverWith(R"("locked": false)", R"("Locked": false, "LOCKED": true)")}),
       false},
      {"servers in another letter case", R"({"Servers": []})", false},
      {"lone surrogate in an unknown member",
       page({kServer, serverWith(R"("id": 42)", R"("zz": "\ud800", "id": 42)")}), false},
      {"number beyond a double in an unknown member",
       page({kServer, serverWith(R"("id": 42)", R"("id": 42, "zz": [1e400])")}), false},
      {"servers twice", R"({"servers": [], "servers": []})", false},
      {"invalid UTF-8", page({serverWith("web-1", "web-\xff")}), false},
      {"text for an integer", page({serverWith(R"("id": 42)", R"("id": "42")")}), false},
      {"integer beyond 64 bits", page({serverWith(R"("id": 42)", R"("id": 9223372036854775808)")}),
       false},
      {"float member out of range", page({serverWith("0.5", "1e39")}), false},
      {"bad time", page({serverWith("2024-01-02T03:04:05Z", "yesterday")}), false},
      {"object for the servers", R"({"servers": {}})", false},
      {"text for a server", page({R"("web")"}), false},
      {"list for a record",
       page({serverWith(R"("protection": {"delete": true})", R"("protection": [])")}), false},
      {"syntax error in the last server", page({kServer, R"({"id": 1,})"}), false},
      {"text after the reply", page({kServer}) + " x", false},
      {"unclosed reply", R"({"servers": [)" + std::string(kServer), false},
      {"deep nesting in an unknown member",
       page({"{\"zz\":" + std::string(300, '[') + std::string(300, ']') + "}"}), false},
  };
  for (const listCase& c : cases) check(c, &ListServersPayload::servers, first);
  // Compact, with HTML characters escaped: the other form of the writer.
  for (const listCase& c : cases) {
    check(c, &ListServersPayload::servers, first, output::JsonOptions::Compact());
  }
  // Compact with HTML characters as they are, the form a printed list is held in: what is
  // read in the form it is written in is copied through, everything else written anew. The
  // replies again without white space, as the API sends them, so that whole runs of members
  // are copied and every case above meets the copy at each level.
  for (const listCase& c : cases) {
    check(c, &ListServersPayload::servers, first, kHeld);
    check({c.name + " (without white space)", withoutSpace(c.text), c.taken},
          &ListServersPayload::servers, first, kHeld);
  }
  // Texts that read as what is written, or nearly: each must come out as encoding writes it.
  const std::vector<listCase> near = {
      {"the server as it is written", page({kServer}), true},
      {"an escaped key that reads as a member's",
       page({serverWith(R"("id": 42)", R"("\u0069d": 42)")}), true},
      {"an escaped key that reads as a label's",
       page({serverWith(R"("env": "prod")", R"("\u0065nv": "prod")")}), true},
      {"HTML characters and a slash escaped or not",
       page({serverWith("web-1", R"(<b>&amp;<\/b>)"), serverWith("web-1", "<b>&amp;</b>")}), true},
      {"numbers in a longer form",
       page({serverWith("0.5", "0.50"), serverWith("0.5", "5e-1"), serverWith("0.5", "4.0"),
             serverWith("2.25", "2.250"), serverWith(R"("id": 42)", R"("id": -0)"),
             serverWith(R"("id": 42)", R"("id": -7)"), serverWith(R"("id": 42)", R"("id": 0)")}),
       true},
      {"times with a fraction and an offset",
       page({serverWith("2024-01-02T03:04:05Z", "2024-01-02T03:04:05.5Z"),
             serverWith("2024-01-02T03:04:05Z", "2024-01-02T03:04:05.50Z"),
             serverWith("2024-01-02T03:04:05Z", "2024-01-02T03:04:05+01:00"),
             serverWith("2024-01-02T03:04:05Z", "2024-01-02T03:04:05+00:00"),
             serverWith("2024-01-02T03:04:05Z", "2024-01-02T03:04:05.000Z"),
             serverWith("2024-01-02T03:04:05Z", "2024-01-02T03:04:05z"),
             serverWith("2024-01-02T03:04:05Z", "2024-01-02t03:04:05Z"),
             serverWith("2024-01-02T03:04:05Z", "0000-01-01T00:00:00Z"),
             serverWith("2024-01-02T03:04:05Z", "9999-12-31T23:59:59Z")}),
       true},
      {"a member missing or null before and after copied ones",
       page({serverWith(R"("locked": false,)", ""),
             serverWith(R"("locked": false)", R"("locked": null)"),
             serverWith(R"("backup_window": "22-02",)", R"("backup_window": null,)"),
             serverWith(R"("ipv6": null)", R"("ipv6": {})"), serverWith(R"("name": null,)", ""),
             serverWith(R"("volumes": [1, 2])", R"("volumes": [])")}),
       true},
      {"a member not of the record between copied ones",
       page({serverWith(R"("locked": false,)", R"("locked": false, "zz": 1,)")}), true},
      {"labels out of order or empty", page({serverWith(R"("os": "debian")", "")}), true},
  };
  checkHeldAndIndented(near, first);
}

// Texts, integers and booleans on each side of the edges of the tests that take them as
// written inline (a plain text shorter than 32 bytes, an integer of at most fifteen digits
// without a sign, true and false): on either side each comes out as encoding writes it.
TEST(TranscodeTest, ValuesAtTheEdgesOfTheInlineTestsAreWrittenAsEncoded) {
  VYR_CHECKS_A_TRICK();
  Server first;
  first.id = 1;
  std::vector<std::string> servers;
  for (std::size_t len : {0, 15, 16, 31, 32, 33}) {
    servers.push_back(serverWith("web-1", std::string(len, 'n')));
    // One special part at the edge of each load, or as the text's last byte.
    std::vector<std::size_t> places;
    for (std::size_t at : {std::size_t{15}, std::size_t{16}, std::size_t{31}, len - 1}) {
      if (at < len && std::find(places.begin(), places.end(), at) == places.end()) {
        places.push_back(at);
      }
    }
    for (std::size_t at : places) {
      for (std::string_view special : {"\\u0041", "\xC3\xA9", "\\\""}) {
        std::string name(len, 'n');
        name.replace(at, 1, special);
        servers.push_back(serverWith("web-1", name));
      }
    }
  }
  for (std::string_view id : {"0", "9", "10", "123456789012345", "1234567890123456",
                              "9223372036854775807", "-1", "-123456789012345"}) {
    servers.push_back(serverWith(R"("id": 42)", std::string(R"("id": )") + std::string(id)));
  }
  for (std::string_view locked : {"true", "false", "null"}) {
    servers.push_back(
        serverWith(R"("locked": false)", std::string(R"("locked": )") + std::string(locked)));
  }
  std::vector<listCase> cases = {{"values at the edges", page(servers), true}};
  for (std::string_view id : {"01", "1.0", "1e2", "12E1"}) {
    cases.push_back(
        {std::string("an id of ") + std::string(id),
         page({kServer, serverWith(R"("id": 42)", std::string(R"("id": )") + std::string(id))}),
         false});
  }
  checkHeldAndIndented(cases, first);
}

TEST(TranscodeTest, RecordsThatRepeatAreWrittenAsTheyWereTheFirstTime) {
  VYR_CHECKS_A_TRICK();
  Server first;
  first.id = 1;
  const std::string otherImage =
      serverWith(R"("description": "Debian 12")", R"("description": "Alma")");
  // The same image but for its last member, far past where the two texts start to agree.
  const std::string imageEndsOtherwise = serverWith(R"("type": "system")", R"("type": "app")");
  const std::string price =
      R"({"location": "lok1", "price_hourly": {"currency": "EUR", "gross": "0.0095", "net": "0.0080"},
          "price_monthly": {"currency": "EUR", "gross": "5.9381", "net": "4.9900"}})";
  // Types that differ, with prices that repeat: a repeat that opens an array.
  auto typeWithPrices = [&](std::string_view name) {
    return serverWith(R"("name": "vs2", "prices": [)", std::string(R"("name": ")") +
                                                           std::string(name) + R"(", "prices": [)" +
                                                           price + ", " + price + ", ");
  };
  const std::vector<listCase> cases = {
      {"servers that share their image, location and type",
       page({kServer, otherImage, kServer, otherImage, kServer, kServer}), true},
      {"a record like an earlier one but for its end",
       page({kServer, imageEndsOtherwise, kServer, imageEndsOtherwise}), true},
      {"prices that repeat in types that do not",
       page({typeWithPrices("a"), typeWithPrices("b"), typeWithPrices("c"), kServer}), true},
      {"a server whose items share a record that repeats",
       page(
           {serverWith(
                R"("ipv6": null)",
                R"("ipv6": {"blocked": false, "dns_ptr": "a.example.example.example", "id": 3, "ip": "::1"})"),
            kServer}),
       true},
      // A copy with a fault in it is no repeat: the reply is decoded.
      {"a repeated image with a fault in its copy",
       page({kServer, serverWith(R"("disk_size": 5)", R"("disk_size": 5.5)")}), false},
      {"a repeated type with a fault after it",
       page({kServer, kServer, serverWith(R"("status": "running")", R"("status": 7)")}), false},
  };
  checkHeldAndIndented(cases, first);
}

// The shared server as the i-th of a list whose servers differ: its own ID and public addresses.
std::string numberedServer(int i) {
  const std::string n = std::to_string(i);
  std::string s = replaced(kServer, R"("id": 42)", R"("id": )" + n);
  s = replaced(s, R"({"id": 9, "ip": "198.51.100.1"})",
               R"({"id": )" + n + R"(, "ip": "198.51.100.)" + n + R"("})");
  return replaced(s, R"("dns_ptr": "a.example", "id": 2,)",
                  R"("dns_ptr": "host-)" + n + R"(.example", "id": )" + n + ",");
}

TEST(TranscodeTest, RecordsThatSeldomRepeatAreWrittenAsTheyWereRead) {
  VYR_CHECKS_A_TRICK();
  // Servers whose public addresses and protection differ from one to the next: once such a
  // kind has been seen often enough to tell that it seldom repeats, a record of it that is
  // read in the form it is written in is written as its text. Those that are not in that form
  // (members out of order, an escape, a member that is null or left out) are written member
  // by member, and the one before and after such a record as their text again.
  Server first;
  first.id = 1;
  std::vector<std::string> servers;
  for (int i = 0; i < 200; ++i) {
    const std::string n = std::to_string(i);
    std::string s = numberedServer(i);
    s = replaced(s, R"("protection": {"delete": true})",
                 std::string(R"("protection": {"delete": )") + (i % 2 ? "true" : "false") + "}");
    switch (i % 7) {
      case 1:  // members out of order
        s = replaced(s, R"({"blocked": false, "dns_ptr": )", R"({"dns_ptr": )");
        s = replaced(s, R"(.example", "id": )", R"(.example", "blocked": false, "id": )");
        break;
      case 2:  // an escape
        s = replaced(s, R"("ip": "198.51.100.)", R"("ip": "198.51.100\u002e)");
        break;
      case 3:  // an optional member that is null, a nullable one that is left out
        s = replaced(s, R"("ipv6": null)",
                     R"("ipv6": {"blocked": true, "dns_ptr": null, "id": )" + n + "}");
        break;
      case 4:  // a member of another kind
        s = replaced(s, R"({"delete": )", R"({"delete": 1, "x": )");
        break;
      default:
        break;
    }
    servers.push_back(s);
  }
  // The fault in the fifth kind of server makes a page of them go through the decoder.
  std::vector<std::string> taken;
  for (std::size_t i = 0; i < servers.size(); ++i) {
    if (i % 7 != 4) taken.push_back(servers[i]);
  }
  checkHeldAndIndented({{"servers whose addresses differ", page(taken), true},
                        {"with a member of another kind", page(servers), false}},
                       first);

  // The records of those kinds did go whole; servers, which hold repeats, did not.
  output::HeldList held;
  held.BeginArray();
  ListServersPayload payload;
  std::size_t count = 0;
  ASSERT_TRUE(itemsAsJson(withoutSpace(page(taken)), payload, held, count));
  EXPECT_TRUE(held.TriesWhole(PublicNetElasticIp::Fields().data()));
  EXPECT_TRUE(held.TriesWhole(Protection::Fields().data()));
  EXPECT_FALSE(held.TriesWhole(Server::Fields().data()));
}

// The member a record expects next is matched by its key's bytes at once (in the record loop and
// in the test of a record written whole); every other key is looked up. Keys at and around the
// expected place, in servers and in the public addresses of servers that differ (a kind by
// then written whole): each page comes out as decoding and encoding it writes it, or is given
// up where the decoder must decide.
TEST(TranscodeTest, MembersAtAndAroundTheExpectedPlace) {
  VYR_CHECKS_A_TRICK();
  Server first;
  first.id = 1;
  // Servers whose public addresses differ, enough of them that their kind is written whole.
  std::vector<std::string> servers;
  for (int i = 0; i < 100; ++i) servers.push_back(numberedServer(i));
  const std::string ipv4 =
      R"({"blocked": false, "dns_ptr": "a.example", "id": 2, "ip": "203.0.113.1"})";
  struct edit {
    std::string name;
    std::string from, to;
    bool taken;
  };
  const std::vector<edit> edits = {
      {"the expected key escaped", R"("id": 42)", R"("\u0069d": 42)", true},
      {"a key that starts as the expected one", R"("id": 42)", R"("idx": 1, "id": 42)", true},
      {"a key the expected one starts with", R"("id": 42)", R"("i": 1, "id": 42)", true},
      {"an unknown key holding the expected one", R"("id": 42)", R"("zz": {"id": 1}, "id": 42)",
       true},
      {"white space before the colon", R"("id": 42)", R"("id" : 42)", true},
      {"the expected member missing", R"("id": 42,)", "", true},
      {"the expected member null", R"("id": 42)", R"("id": null)", true},
      {"two members swapped", R"("backup_window": "22-02", "created": "2024-01-02T03:04:05Z")",
       R"("created": "2024-01-02T03:04:05Z", "backup_window": "22-02")", true},
      {"the last two members swapped", R"("status": "running", "volumes": [1, 2])",
       R"("volumes": [1, 2], "status": "running")", true},
      {"the expected key in another letter case", R"("id": 42)", R"("Id": 42)", false},
      {"the member just read again", R"("id": 42)", R"("id": 42, "id": 43)", false},
      {"an earlier member again", R"("id": 42)", R"("id": 42, "created": null)", false},
      // The same in the public addresses, which are then tested as written whole.
      {"an address key escaped", ipv4,
       R"({"blocked": false, "dns\u005fptr": "a.example", "id": 2, "ip": "203.0.113.1"})", true},
      {"an address key that starts as the expected one", ipv4,
       R"({"blocked": false, "dns_ptrs": 1, "dns_ptr": "a.example", "id": 2, "ip": "203.0.113.1"})",
       true},
      {"an address member missing", ipv4, R"({"blocked": false, "id": 2, "ip": "203.0.113.1"})",
       true},
      {"address members swapped", ipv4,
       R"({"blocked": false, "id": 2, "dns_ptr": "a.example", "ip": "203.0.113.1"})", true},
      {"an address member between others", ipv4,
       R"({"blocked": false, "x": 1, "dns_ptr": "a.example", "id": 2, "ip": "203.0.113.1"})", true},
      {"an address member again", ipv4,
       R"({"blocked": false, "dns_ptr": "a.example", "id": 2, "id": 3, "ip": "203.0.113.1"})",
       false},
      {"an address key in another letter case", ipv4,
       R"({"Blocked": false, "dns_ptr": "a.example", "id": 2, "ip": "203.0.113.1"})", false},
  };
  for (const edit& e : edits) {
    std::vector<std::string> items = servers;
    items.push_back(serverWith(e.from, e.to));
    items.push_back(servers[0]);
    checkHeldAndIndented({{e.name, page(items), e.taken}}, first);
  }
}

TEST(TranscodeTest, RepeatsOutliveAPageThatIsGivenUp) {
  VYR_CHECKS_A_TRICK();
  // One held list over three pages, the second given up after it wrote its items: the
  // records the first page kept still write the third page's, and nothing of the second is
  // left. One sink over the pages, as the list reader reads them.
  const std::string good = withoutSpace(page({kServer, kServer}));
  const std::string bad = withoutSpace(page({kServer, serverWith(R"("id": 42)", R"("id": "x")")}));
  output::HeldList fast;
  output::JsonEncoder slow(output::JsonOptions::Indented());
  std::vector<Server> items;
  fast.BeginArray();
  slow.BeginArray();
  JsonItems sink(lists::ListServers, fast);
  bool first = true;
  for (const std::string& text : {good, bad, good}) {
    sink.BeginPage(first);
    first = false;
    ListServersPayload payload;
    std::size_t count = 0;
    bool took = ScanPage(lists::ListServers, text, &payload, sink, count);
    EXPECT_EQ(took, text == good);
    if (!took) {
      sink.TakeBack();
      continue;
    }
    base::Result<ListServersPayload> tree = DecodeJSON<ListServersPayload>(text);
    ASSERT_OK(tree);
    for (const Server& item : tree->servers) {
      output::EncodeValue(slow, item);
      items.push_back(item);
    }
  }
  fast.EndArray();
  slow.EndArray();
  base::StringWriter out;
  ASSERT_OK(fast.WriteIndentedTo(out));
  EXPECT_EQ(out.str(), slow.str());
  base::StringWriter yaml, treeYaml;
  ASSERT_OK(output::YAML(treeYaml, items));
  ASSERT_OK(fast.WriteYamlTo(yaml));
  EXPECT_EQ(yaml.str(), treeYaml.str());
}

TEST(TranscodeTest, FreeFormMembersAreLeftToTheDecoder) {
  VYR_CHECKS_A_TRICK();
  Stack first;
  first.id = 1;
  check({"a stack with its document", R"({"stacks": [{"id": 2, "spec": {"a": 1}}]})", false},
        &ListStacksPayload::stacks, first);
  // A free-form member that is null or missing reads as its zero value on both paths.
  check({"stacks without documents", R"({"stacks": [{"id": 2, "spec": null}, {"id": 3}]})", true},
        &ListStacksPayload::stacks, first);
}

TEST(TranscodeTest, RewindTakesBackTextAcrossPieces) {
  // A mark, then more than one piece of text, then a rewind: the text is as at the mark, and
  // writing goes on from there.
  output::JsonEncoder e(output::JsonOptions::Indented());
  e.BeginArray();
  e.String("kept");
  output::JsonEncoder::Mark mark = e.Here();
  for (int i = 0; i < 20000; ++i) e.String("a text of some length");
  e.Rewind(mark);
  e.Int(7);
  e.EndArray();
  EXPECT_EQ(e.str(), "[\n  \"kept\",\n  7\n]");

  // A mark deep inside a long text (megabytes of it before and after).
  output::JsonEncoder big(output::JsonOptions::Compact());
  big.BeginArray();
  const std::string item(1000, 'x');
  for (int i = 0; i < 6000; ++i) big.String(item);
  output::JsonEncoder::Mark deep = big.Here();
  for (int i = 0; i < 6000; ++i) big.String(item);
  big.Rewind(deep);
  big.Int(7);
  big.EndArray();
  const std::string& text = big.str();
  EXPECT_EQ(text.size(), 1 + 6000 * 1003 + 2);
  EXPECT_EQ(text.substr(text.size() - 9), "xxxxx\",7]");
}

}  // namespace
}  // namespace vyr::api::transcode
