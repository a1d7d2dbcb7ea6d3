// A list's YAML written from its held compact JSON text (HeldList::WriteYamlTo) against the
// YAML writer over the generic tree of the same values: the bytes must be the same.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/failing_writer.h"
#include "support/result.h"
#include "support/trick.h"
#include "vyr/base/errors.h"
#include "vyr/base/io.h"
#include "vyr/output/held_list.h"
#include "vyr/output/json.h"
#include "vyr/output/yaml.h"

namespace vyr::output {
namespace {

using nlohmann::json;

bool plainKey(const std::string& key) {
  for (char c : key) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x80 || c == '"' || c == '\\') return false;
  }
  return true;
}

// Which values the held text holds once, as the transcoder holds a record that many items
// share: none; every object or array below the list of 64 bytes or more (the shortest the
// held text keeps; shorter ones are not tried, so that they do not make it give up); or only
// those equal to one of a few, each a kind of its own.
struct Holding {
  bool everyLong = false;
  std::vector<json> only;
};

// Writes v as a list's transcoder does: every plain key by its code, the members of each
// object in the reverse of their order, so that nothing comes in the order it is printed in;
// the values that hold says once.
void encodeCoded(HeldList& enc, const json& v, std::map<std::string, uint16_t>& codes,
                 const Holding& hold = {}, bool outermost = true) {
  static const char kKinds[8] = {};
  const void* kind = nullptr;
  if (!outermost && v.is_structured()) {
    if (hold.everyLong) kind = &kKinds[0];
    for (std::size_t i = 0; i < hold.only.size() && i + 1 < sizeof kKinds; ++i) {
      if (hold.only[i] == v) kind = &kKinds[i + 1];
    }
  }
  std::string source;
  HeldList::Mark mark;
  if (kind != nullptr) {
    source = v.dump();
    if (hold.everyLong && source.size() < 64) {
      source.clear();
    } else {
      if (enc.RepeatOf(kind, source) != 0) return;
      mark = enc.Here();
    }
  }
  if (v.is_object()) {
    enc.BeginObject();
    for (auto it = v.crbegin(); it != v.crend(); ++it) {
      const std::string& key = it.key();
      uint16_t code = 0;
      if (plainKey(key)) {
        uint16_t& known = codes[key];
        if (known == 0) known = enc.KeyCode(key);
        code = known;
      }
      if (code != 0) {
        enc.CodedKey(code);
      } else {
        enc.Key(key);
      }
      encodeCoded(enc, it.value(), codes, hold, false);
    }
    enc.EndObject();
  } else if (v.is_array()) {
    enc.BeginArray();
    for (const json& item : v) encodeCoded(enc, item, codes, hold, false);
    enc.EndArray();
  } else {
    EncodeValue(enc, v);
  }
  if (!source.empty()) enc.KeepRepeat(kind, source, mark);
}

std::string treeYaml(const json& list) {
  base::StringWriter w;
  base::Error err = YAML(w, list);
  EXPECT_FALSE(err) << err.Message();
  return w.str();
}

// The list held with its keys as codes and the values of hold once, written as YAML; the
// repeats it held in *repeats.
void checkHolding(const json& list, const std::string& want, const Holding& hold,
                  std::size_t* repeats) {
  HeldList held;
  std::map<std::string, uint16_t> codes;
  encodeCoded(held, list, codes, hold);
  ASSERT_FALSE(held.Err());
  if (repeats != nullptr) *repeats = held.Here().repeats;
  base::StringWriter out;
  ASSERT_OK(held.WriteYamlTo(out));
  EXPECT_EQ(out.str(), want);
}

// The list every way: held with its keys as text, with its keys as codes, and with its keys
// as codes and every long value that repeats held once.
void checkBothWays(const std::string& name, const json& list) {
  SCOPED_TRACE(name);
  const std::string want = treeYaml(list);
  {
    HeldList held;
    EncodeValue(held, list);
    ASSERT_FALSE(held.Err());
    base::StringWriter out;
    ASSERT_OK(held.WriteYamlTo(out));
    EXPECT_EQ(out.str(), want);
  }
  {
    HeldList held;
    std::map<std::string, uint16_t> codes;
    encodeCoded(held, list, codes);
    ASSERT_FALSE(held.Err());
    base::StringWriter out;
    ASSERT_OK(held.WriteYamlTo(out));
    EXPECT_EQ(out.str(), want);
  }
  checkHolding(list, want, Holding{true, {}}, nullptr);
}

// A record with a 32-bit member, as the API models write one.
struct Sized {
  float memory = 0;
  double price = 0;
  int64_t id = 0;
  void Encode(Encoder& e) const {
    e.BeginObject();
    RequiredMember(e, "memory", memory);
    RequiredMember(e, "price", price);
    RequiredMember(e, "id", id);
    e.EndObject();
  }
};

TEST(HeldYamlTest, ListsWriteTheBytesOfTheTree) {
  const std::string k129(129, 'k');
  struct Case {
    std::string name;
    json list;
  };
  const std::vector<Case> cases = {
      {"no items", json::array()},
      {"scalars of every kind", json::parse(R"([1, -7, 0, 0.5, true, false, null, "x", {}, []])")},
      {"numbers in every form",
       json::array({1000000, 999999, 123456789, 0.0001, 0.00001, 1.5e-300, 1e100, -2.5e6, -0.0,
                    1e21, 1e-7, std::numeric_limits<int64_t>::max(),
                    std::numeric_limits<int64_t>::min(), std::numeric_limits<uint64_t>::max(),
                    (int64_t{1} << 53) + 1, 0.1, 4294967296.0})},
      {"whole numbers about a million",
       json::array({-999999, -1000000, 100000, 10, 0, -1, 1000001, 999999.5})},
      {"texts in every style", json::array({"plain",
                                            "",
                                            " lead",
                                            "trail ",
                                            "yes",
                                            "No",
                                            "null",
                                            "~",
                                            "1_000",
                                            "0o17",
                                            "0x1F",
                                            "1e3",
                                            ".5",
                                            "2024-01-02",
                                            "2024-01-02T03:04:05Z",
                                            "12:30:00",
                                            "a: b",
                                            "a #b",
                                            "- x",
                                            "[x]",
                                            "{x}",
                                            "'q'",
                                            "\"dq\"",
                                            "back\\slash",
                                            "tab\there",
                                            "bell\x07",
                                            "nul",
                                            std::string("a\0b", 3),
                                            "caf\u00e9",
                                            "\U0001F600",
                                            "a\u2028b",
                                            "a\u2029b",
                                            "\u0085",
                                            "<&>",
                                            "line\nbreak",
                                            "two\nlines\n",
                                            "trailing blank \nline",
                                            "\n",
                                            "\n\nx",
                                            "x\n\n",
                                            "  indented\nfirst",
                                            "crlf\r\nline",
                                            "a\rb",
                                            "\xef\xbb\xbf"
                                            "bom"})},
      {"literal blocks at depth",
       json::parse(R"([{"a": {"b": ["one\ntwo", {"c": "three\nfour\n"}]}}, ["x\ny", ["p\nq"]]])")},
      {"keys in natural order and in every style",
       json::parse(R"([{"a10": 1, "a2": 2, "a01": 3, "a1": 4, "b": 5, "B": 6,
                                    "_x": 7, "": 8, "true": 9, "a: b": 10, "a\tb": 11,
                                    "t\u00e9am": 12, "z": 13, "\u00e9": 14, "v1.10": 15,
                                    "v1.9": 16, "x\"q": 17, "x\\b": 18, "id": 19, "ids": 20}])")},
      {"explicit keys",
       json::array({json{{k129, 1}}, json{{"m", {{k129, {{"a", 1}, {"b", 2}}}}}},
                    json{{"a\nb", json::array({1, 2})}}, json{{"a\u2028b", json::object()}},
                    json{{"x\ny", "v\nw"}}, json{{k129, json::array()}}})},
      {"nested lists and maps",
       json::parse(R"([[["a", "b"], [], [["x"]], {}], [{"a": 1, "b": [1, 2], "c": {"d": "e"}},
                       {"x": [{"y": 1, "z": 2}]}], [[{"a": 1, "b": 2}]],
                       {"e": {}, "l": [], "n": null, "deep": {"deeper": {"deepest": [[]]}}}])")},
      {"server-like records",
       json::parse(R"([{"id": 42, "name": "web-1", "labels": {"env": "prod", "role": "web"},
                        "volumes": [], "created": "2024-01-02T03:04:05Z", "price": "0.0050",
                        "public_net": {"ipv4": {"ip": "1.2.3.4", "blocked": false}, "ipv6": null},
                        "private_net": [{"ip": "10.0.0.2", "alias_ips": []}], "memory": 0.5},
                       {"id": 43, "name": "yes", "labels": {}, "volumes": [1, 2],
                        "created": "2024-01-02T03:04:05Z", "price": "1e3",
                        "public_net": {"ipv4": null, "ipv6": {"ip": "::1", "blocked": true}},
                        "private_net": [], "memory": 1000000}])")},
  };
  for (const Case& c : cases) checkBothWays(c.name, c.list);
}

TEST(HeldYamlTest, RepeatedValuesInEveryPlace) {
  VYR_CHECKS_A_TRICK();
  // A record that many items share, with texts that need quoting, a literal block whose lines
  // go at the record's indent, numbers in their forms and a nested list.
  const json shared = json::parse(R"({"name": "ubuntu-24.04", "os": "yes", "version": "24.04",
      "created": "2024-01-02T03:04:05Z", "notes": "first\nsecond\n", "sep": "a\u2028b",
      "lead": " x", "ratio": 2.25, "size": 1e21, "labels": {"os": "null", "10": "~"},
      "locations": ["lok1", "0x1F", "12:30:00"]})");
  const json tags = json::parse(R"(["2024-01-02", "on", "a: b", "line\nbreak", 1.5,
      "a text long enough for the list to be held once"])");
  // A record that holds both: a repeat inside a repeat.
  const json outer = {{"image", shared}, {"tags", tags}, {"title", "holds the shared ones"}};
  const std::string k129(129, 'k');
  json list = json::array();
  for (int i = 0; i < 4; ++i) {
    list.push_back({{"id", i},
                    {"image", shared},
                    {"outer", outer},
                    {"deep", {{"deeper", {{"image", shared}, {"tags", tags}, {"n", i}}}}},
                    {"images", json::array({shared, json::array({shared, tags}), outer})},
                    {k129, shared}});
    list.push_back(shared);
    list.push_back(tags);
    list.push_back(json::array({json::array({outer})}));
  }
  SCOPED_TRACE("a shared record at every depth");
  const std::string want = treeYaml(list);
  // Every long value tried: the items are held once too, each with the repeats in it written
  // out in its text.
  std::size_t repeats = 0;
  checkHolding(list, want, Holding{true, {}}, &repeats);
  EXPECT_GE(repeats, 4u);
  // Only the shared ones: each in its twelve places an item and the three after it, in lists
  // and in maps at every depth.
  checkHolding(list, want, Holding{false, {shared, tags, outer}}, &repeats);
  EXPECT_GE(repeats, 40u);
}

TEST(HeldYamlTest, AListHeldAsOneRepeatedValue) {
  VYR_CHECKS_A_TRICK();
  const json list = json::parse(R"([{"id": 1, "name": "yes"}, "a text of some length, held once",
                                    {"id": 2, "tags": ["x\ny"]}])");
  static const char kKind = 0;
  HeldList held;
  const std::string source = list.dump();
  HeldList::Mark mark = held.Here();
  EncodeValue(held, list);
  held.KeepRepeat(&kKind, source, mark);
  ASSERT_EQ(held.Here().repeats, 1u);
  base::StringWriter out;
  ASSERT_OK(held.WriteYamlTo(out));
  EXPECT_EQ(out.str(), treeYaml(list));
}

TEST(HeldYamlTest, RecordsKeepTheirNumberForms) {
  // A 32-bit member by its shortest single-precision value; integers and doubles as doubles.
  const std::vector<Sized> items = {
      {0.3f, 0.3, 1},
      {4294967296.0f, 1e21, 1000000},
      {1e-7f, -0.0, std::numeric_limits<int64_t>::max()},
      {16777217.0f, 123456789.125, -1},
      {std::numeric_limits<float>::max(), std::numeric_limits<double>::min(), 0},
  };
  base::StringWriter want;
  ASSERT_OK(YAML(want, items));
  HeldList held;
  EncodeValue(held, items);
  base::StringWriter out;
  ASSERT_OK(held.WriteYamlTo(out));
  EXPECT_EQ(out.str(), want.str());
}

TEST(HeldYamlTest, NumbersPastADoublesRange) {
  // A number held as read from a reply may be past what a double holds: too large is no number
  // the tree has, too small reads as zero.
  struct Case {
    std::string held;
    std::string yaml;  // empty: the failure
  };
  const std::vector<Case> cases = {
      {"1e999", ""},
      {"-1e999", ""},
      {"1e-999", "- 0\n"},
      {"-1e-999", "- -0\n"},
      {"2.5E+2", "- 250\n"},
      // Whole numbers below a million go out as their digits, the rest in their double form.
      {"-0", "- -0\n"},
      {"999999", "- 999999\n"},
      {"-999999", "- -999999\n"},
      {"1000000", "- 1e+06\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.held);
    HeldList held;
    held.BeginArray();
    held.Raw(c.held);
    held.EndArray();
    base::StringWriter out;
    base::Error err = held.WriteYamlTo(out);
    if (c.yaml.empty()) {
      EXPECT_TRUE(err);
      EXPECT_EQ(out.str(), "");
    } else {
      ASSERT_OK(err);
      EXPECT_EQ(out.str(), c.yaml);
    }
  }
}

TEST(HeldYamlTest, LongListsAcrossPiecesOfTheHeldText) {
  // Enough items for the held text to go on in blocks and to be read in many pieces, with
  // items longer than a piece among them: about 3.5 MB, past the first two blocks (1 and 2 MB)
  // into the first of the largest.
  json list = json::array();
  for (int i = 0; i < 12000; ++i) {
    json item = {{"id", i},
                 {"name", "server-" + std::to_string(i)},
                 {"status", i % 3 == 0 ? "running" : "off"},
                 {"labels", {{"n" + std::to_string(i % 7), i % 2 == 0 ? "yes" : "no"}}},
                 {"ratio", i / 8.0},
                 {"notes", i % 1000 == 0 ? std::string(200000, 'x') + "\nend" : "a\nb"}};
    list.push_back(std::move(item));
  }
  checkBothWays("a long list", list);
}

TEST(HeldYamlTest, EveryKeyCodeAndTheKeysPastThem) {
  // More plain keys than there are codes, so that the codes take every first byte (a tab, a
  // line feed and a carriage return among them) and the keys after the last go as text.
  json list = json::array();
  for (int i = 0; i < 50; ++i) {
    json item = json::object();
    for (int k = 0; k < 100; ++k) item["key" + std::to_string(i * 100 + k)] = k % 3;
    list.push_back(std::move(item));
  }
  checkBothWays("5,000 keys", list);
}

TEST(HeldYamlTest, AFailedWriteEndsIt) {
  json list = json::array();
  for (int i = 0; i < 20000; ++i) list.push_back({{"id", i}, {"name", "s"}});
  const std::string want = treeYaml(list);
  HeldList held;
  EncodeValue(held, list);
  for (int failAt = 1; failAt <= 3; ++failAt) {
    SCOPED_TRACE(failAt);
    testing::FailingAtWrite w(failAt);
    EXPECT_EQ(held.WriteYamlTo(w).Message(), "write: broken pipe");
    EXPECT_EQ(w.writes, failAt);
    EXPECT_TRUE(want.compare(0, w.text.size(), w.text) == 0);
  }
}

}  // namespace
}  // namespace vyr::output
