// Stack documents: reading shapes and scalar rules, the guards against hostile input, the
// choice of the written format, the file replacement, and write-then-read round trips.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/stack/document.h"
#include "support/result.h"
#include "vyr/base/errors.h"
#include "vyr/base/io.h"
#include "vyr/base/strings.h"
#include "vyr/output/structured.h"

namespace vyr::cli {
namespace {

using nlohmann::json;

json parse(std::string_view text) { return json::parse(text); }

// The result's JSON text, or "error: <message>" with "(usage)" for a usage error.
std::string readAs(std::string_view doc) {
  // Both outcomes become one string, so each table row compares a single value. The "(plain)" tag
  // makes an error of the wrong kind fail visibly against a "(usage)" expectation.
  base::Result<StackSpec> r = ReadStackSpec(doc);
  if (!r.ok()) {
    return "error: " + r.error().Message() +
           (r.error().Is<base::UsageError>() ? " (usage)" : " (plain)");
  }
  // dump() with no indent gives compact JSON, and nlohmann objects keep their keys sorted. That is
  // why expected texts list "g" or "name" before "resources" whatever order the document used.
  return (*r)->dump();
}

// Each case is read whole through readAs, so the table also shows where the resources come from. A
// top-level "resources" list is used as it is, and "spec" stays an ordinary member. A null or
// absent top-level list lets "spec" supply the document, and spec's members then replace the outer
// ones: in "spec alone" the outer name n is lost and the inner name is kept. Only the first of two
// YAML documents is read.
TEST(ReadStackSpecTest, Shapes) {
  struct Case {
    std::string name, doc, want;
  } cases[] = {
      {"empty list", "resources: []", R"({"resources":[]})"},
      {"other members kept", "name: x\nresources: [a]", R"({"name":"x","resources":["a"]})"},
      {"spec alone", "name: n\nspec:\n  resources: [{key: web}]\n  name: inner",
       R"({"name":"inner","resources":[{"key":"web"}]})"},
      {"null resources takes spec", "resources: null\nspec: {resources: []}",
       R"({"resources":[]})"},
      {"resources list wins over spec", "resources: []\nspec: {resources: [1]}",
       R"({"resources":[],"spec":{"resources":[1]}})"},
      {"empty spec", "spec: {}",
       "error: invalid stack document: \"resources\" must be a list (usage)"},
      {"text resources", "resources: web",
       "error: invalid stack document: \"resources\" must be a list (usage)"},
      {"absent resources", "name: x",
       "error: invalid stack document: \"resources\" must be a list (usage)"},
      {"spec not an object", "spec: [1]\n",
       "error: invalid stack document: \"resources\" must be a list (usage)"},
      {"spec with a number key", "spec: {1: x, resources: []}",
       "error: invalid stack document: \"resources\" must be a list (usage)"},
      {"empty input", "",
       "error: invalid stack document: expected an object with \"resources\" (usage)"},
      {"comment only", "# nothing\n",
       "error: invalid stack document: expected an object with \"resources\" (usage)"},
      {"list", "- resources: []",
       "error: invalid stack document: expected an object with \"resources\" (usage)"},
      {"scalar", "resources",
       "error: invalid stack document: expected an object with \"resources\" (usage)"},
      {"number key", "1: x",
       "error: invalid stack document: expected an object with \"resources\" (usage)"},
      {"bool key", "true: x\nresources: []",
       "error: invalid stack document: expected an object with \"resources\" (usage)"},
      {"null key", "~: x\nresources: []",
       "error: invalid stack document: expected an object with \"resources\" (usage)"},
      {"quoted number key is text", "'1': x\nresources: []", R"({"1":"x","resources":[]})"},
      {"two documents", "resources: [1]\n---\nresources: [2]\n", R"({"resources":[1]})"},
      {"json", R"({"resources": [{"key": "web", "port": 8080}], "x": {"y": null}})",
       R"({"resources":[{"key":"web","port":8080}],"x":{"y":null}})"},
      {"compact json", R"({"resources":[{"a":1.5,"b":true}]})",
       R"({"resources":[{"a":1.5,"b":true}]})"},
  };
  // SCOPED_TRACE adds the case name to any failure inside the loop body, so a failing row can be
  // found in the table.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readAs(c.doc), c.want);
  }
}

// The value of member v in "resources: []\nv: <text>".
std::string valueOf(std::string_view text) {
  // An empty resources list makes the document valid whatever v holds, so only the scalar rules
  // decide the result.
  std::string r = readAs("resources: []\nv: " + std::string(text));
  // A read error is passed back unchanged, so a row could expect an error text instead of a value.
  if (base::HasPrefix(r, "error: ")) return r;
  // The JSON text is parsed again to pick out v. dump() then gives v's own JSON form: the text yes
  // comes back quoted, the integer 8080 bare.
  return json::parse(r)["v"].dump();
}

// These rows follow the YAML 1.2 core schema: yes/no/on/off/y stay texts, 0o17 is octal 15, 0123
// is decimal 123, and 1_000 and 0b101 are texts. Doubles print with a fraction, so 1e3 gives
// 1000.0. 1e-400 underflows to 0.0, while 1e400 is an error (see ValueErrors). Valid dates and
// times become one normalized form ending in Z or an offset. An impossible date or offset, or a
// time with no zone, stays a text.
TEST(ReadStackSpecTest, Scalars) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {"8080", "8080"},
      {"-12", "-12"},
      {"+7", "7"},
      {"0123", "123"},
      {"0x1F", "31"},
      {"0o17", "15"},
      {"9223372036854775807", "9223372036854775807"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"18446744073709551615", "18446744073709551615"},
      {"1.5", "1.5"},
      {"1e3", "1000.0"},
      {".5", "0.5"},
      {"1e-400", "0.0"},
      {"true", "true"},
      {"False", "false"},
      {"yes", R"("yes")"},
      {"no", R"("no")"},
      {"on", R"("on")"},
      {"off", R"("off")"},
      {"y", R"("y")"},
      {"~", "null"},
      {"null", "null"},
      {"", "null"},
      {"'null'", R"("null")"},
      {"\"8080\"", R"("8080")"},
      {"!!str 12", R"("12")"},
      {"!!int '12'", "12"},
      {"!!float 2", "2.0"},
      {"!local 12", R"("12")"},
      {"1_000", R"("1_000")"},
      {"0b101", R"("0b101")"},
      {"12:30", R"("12:30")"},
      {"'-'", R"("-")"},
      {"'#'", R"("#")"},
      {"a # comment", R"("a")"},
      {"\"caf\\u00e9\"", R"("café")"},
      // The escapes of U+0085 and U+00A0 are those characters, in any scalar that can hold
      // escapes; elsewhere a backslash is a backslash.
      {"\"x\\Ny\\_z\"", "\"x\xC2\x85y\xC2\xA0z\""},
      {"!!str \"\\N\"", "\"\xC2\x85\""},
      {"\"\\x85\\u00A0\"", "\"\xC2\x85\xC2\xA0\""},
      {"'\\N'", R"("\\N")"},
      {"a\\_", R"("a\\_")"},
      {"|\n  one\n  two\n", R"("one\ntwo\n")"},
      // Dates and times of the date rule.
      {"2024-01-02", R"("2024-01-02T00:00:00Z")"},
      {"2024-1-2", R"("2024-01-02T00:00:00Z")"},
      {"'2024-01-02'", R"("2024-01-02")"},
      {"2001-12-14t21:59:43.10-05:00", R"("2001-12-14T21:59:43.1-05:00")"},
      {"2001-12-14T21:59:43Z", R"("2001-12-14T21:59:43Z")"},
      {"2001-12-14T21:59:43+00:00", R"("2001-12-14T21:59:43Z")"},
      // An offset that no zone has leaves the text a text.
      {"2001-12-14T21:59:43+24:00", R"("2001-12-14T21:59:43+24:00")"},
      {"2001-12-14T21:59:43-05:60", R"("2001-12-14T21:59:43-05:60")"},
      {"2001-12-14T1:2:3.000Z", R"("2001-12-14T01:02:03Z")"},
      {"2001-12-14 21:59:43.1234567891", R"("2001-12-14T21:59:43.123456789Z")"},
      {"2001-12-14T21:59:43", R"("2001-12-14T21:59:43")"},
      {"2001-12-14 21:59:43Z", R"("2001-12-14 21:59:43Z")"},
      {"2023-02-29", R"("2023-02-29")"},
      {"2024-02-29", R"("2024-02-29T00:00:00Z")"},
      {"2024-13-01", R"("2024-13-01")"},
      {"20240-01-01", R"("20240-01-01")"},
      {"!!timestamp 2024-01-02", R"("2024-01-02T00:00:00Z")"},
  };
  // c.text itself is the trace label, because these rows have no name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(valueOf(c.text), c.want);
  }
}

// A usage error whose message begins "invalid stack document: " and holds part.
void expectInvalid(std::string_view doc, std::string_view part) {
  // An ASSERT that fails here returns only from this helper. The calling test carries on with its
  // next case.
  base::Result<StackSpec> r = ReadStackSpec(doc);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().Is<base::UsageError>());
  std::string msg = r.error().Message();
  // The << part prints the whole message when a check fails, because the expected part alone would
  // not show what went wrong.
  EXPECT_TRUE(base::HasPrefix(msg, "invalid stack document: ")) << msg;
  EXPECT_NE(msg.find(part), std::string::npos) << msg;
}

// Every row must fail as a usage error whose message contains the given part. Duplicate keys are
// compared after their values are resolved: 1 equals 0x1, and \N equals \x85. They are refused
// even inside a member that is later dropped, and so are merge keys. A non-text key is refused
// anywhere below the root.
TEST(ReadStackSpecTest, ValueErrors) {
  struct Case {
    std::string name, doc, part;
  } cases[] = {
      {"syntax", "resources: [1", "line "},
      {"tab indentation", "resources:\n\t- a", "line "},
      {"unknown alias", "resources: [*nope]", "line "},
      {"duplicate key", "resources: []\nname: a\nname: b", "\"name\" already defined at line 2"},
      {"duplicate json key", R"({"resources": [], "a": 1, "a": 2})", "\"a\" already defined"},
      {"duplicate deep key", "resources:\n- {key: a, key: b}", "\"key\" already defined"},
      {"duplicate by value", "resources: []\nm: {1: a, 0x1: b}", "already defined"},
      {"duplicate by escape", "resources: []\nm: {\"\\N\": a, \"\\x85\": b}", "already defined"},
      {"duplicate in a dropped member", "resources: []\nx: {a: 1, a: 2}", "already defined"},
      {"inf", "resources: [.inf]", ".inf has no JSON form"},
      {"negative inf", "resources: [{v: -.Inf}]", "-.Inf has no JSON form"},
      {"nan", "resources: [.nan]", ".nan has no JSON form"},
      {"float out of range", "resources: [1e400]", "the number 1e400 is out of range"},
      {"integer out of range", "resources: [1" + std::string(400, '0') + "]", "out of range"},
      {"hex out of range", "resources: [0x1FFFFFFFFFFFFFFFF]", "out of range"},
      {"nested number key", "resources: [{1: a}]", "the mapping key \"1\" is not a text"},
      {"nested date key", "resources: [{2024-01-01: a}]", "is not a text"},
      {"nested list key", "resources:\n- ? [a]\n  : b", "the mapping key of a list is not a text"},
      {"bad int tag", "resources: [!!int abc]", "cannot read \"abc\" as !!int"},
      {"merge key", "b: &b {t: 1}\nresources: [{<<: *b, u: 2}]",
       "line 2, column 14: merge keys (<<) are not supported"},
      {"merge key of a list", "a: &a {t: 1}\nresources:\n- <<: [*a]\n  u: 2",
       "line 3, column 3: merge keys"},
      {"merge tag", "resources: []\nm: {!!merge x: 1}", "merge keys (<<) are not supported"},
      {"merge key in a dropped member", "resources: []\nx: {<<: {a: 1}}", "merge keys"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectInvalid(c.doc, c.part);
  }
}

// Quoted or tagged as a text, "<<" is a member of that name for every reader.
TEST(ReadStackSpecTest, QuotedMergeKeyIsAMember) {
  // The double-quoted, single-quoted and !!str spellings must each give a plain member named "<<",
  // never a merge.
  for (const char* key : {"\"<<\"", "'<<'", "!!str <<"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(readAs(std::string("resources: [{") + key + ": {t: 1}, u: 2}]"),
              R"({"resources":[{"<<":{"t":1},"u":2}]})");
  }
}

// A non-finite number is only an error in a value that is kept. Here x is dropped because spec
// supplies the document, so .inf is never converted to JSON.
TEST(ReadStackSpecTest, NonFiniteInADroppedMemberIsHarmless) {
  EXPECT_EQ(readAs("x: .inf\nspec: {resources: []}"), R"({"resources":[]})");
  // A list as the root is refused for its shape before its .inf matters.
  EXPECT_EQ(readAs("- .inf"),
            "error: invalid stack document: expected an object with \"resources\" (usage)");
}

// A document that is not text in its encoding (bytes that are no UTF-8, a lone surrogate in
// UTF-16, a value above U+10FFFF) is refused at its first fault, columns counted in
// characters: sending it with U+FFFD in their place would store a document that differs
// from the file.
TEST(ReadStackSpecTest, TextInvalidInItsEncodingIsRefused) {
  // wide builds fixed-width code units from ASCII text. Each character goes in the low byte, which
  // comes first for little-endian and last for big-endian. For example, 'r' at width 2 becomes
  // "r\0" little-endian and "\0r" big-endian.
  auto wide = [](std::string_view s, int width, bool big) {
    std::string out;
    for (char c : s) {
      std::string unit(static_cast<std::size_t>(width), '\0');
      // The other bytes of the unit stay zero, which only works for characters below 0x80. Every
      // caller passes ASCII text.
      unit[big ? unit.size() - 1 : 0] = c;
      out += unit;
    }
    return out;
  };
  // Both helpers capture wide by reference, and it is still in scope when they run in the cases
  // below.
  auto le16 = [&](std::string_view s) { return wide(s, 2, false); };
  auto be16 = [&](std::string_view s) { return wide(s, 2, true); };
  // Columns count characters, not bytes, and a byte order mark is not counted. In "after
  // characters of several bytes", `resources: ["` is 13 characters and the two é take one column
  // each, so the bad byte is at column 16. Behind a BOM, "resources: [" puts the fault at column
  // 13.
  struct Case {
    std::string name, doc, want;
  } cases[] = {
      {"Latin-1 text", "resources: []\nname: caf\xE9\n", "line 2, column 10: invalid UTF-8"},
      {"in a quoted text",
       "resources: [\"a\x89"
       "b\", ok]\nk\x89: first\n",
       "line 1, column 15: invalid UTF-8"},
      {"in keys", "{\"resources\": [], \"a\xFF\": 1, \"a\xFE\": 2}",
       "line 1, column 21: invalid UTF-8"},
      {"in a block key", "resources: []\nk\x89: first\nk\x8D: second\n",
       "line 2, column 2: invalid UTF-8"},
      {"a cut-off sequence in a flow key", "resources:\n- {n\xC3: a, \"n\\uFFFD\": b}",
       "line 2, column 5: invalid UTF-8"},
      {"deep in a dropped member", "resources: []\nx: {y: {b\xFF: 1, b\xFE: 2}}",
       "line 2, column 10: invalid UTF-8"},
      {"an overlong form of two bytes", "resources: [\"\xC0\xAF\"]",
       "line 1, column 14: invalid UTF-8"},
      {"an overlong form of three bytes", "resources: [\"\xE0\x80\xAF\"]",
       "line 1, column 14: invalid UTF-8"},
      {"a surrogate written in UTF-8", "resources: [\"\xED\xA0\x80\"]",
       "line 1, column 14: invalid UTF-8"},
      {"above U+10FFFF", "resources: [\"\xF4\x90\x80\x80\"]", "line 1, column 14: invalid UTF-8"},
      {"cut off at the end", "resources: []\nx: caf\xC3", "line 2, column 7: invalid UTF-8"},
      {"in a comment", "resources: [] # caf\xE9\n", "line 1, column 20: invalid UTF-8"},
      {"after characters of several bytes", "resources: [\"\xC3\xA9\xC3\xA9\xE9\"]",
       "line 1, column 16: invalid UTF-8"},
      {"after a byte order mark", "\xEF\xBB\xBFresources: [\xE9]",
       "line 1, column 13: invalid UTF-8"},
      {"a lone high surrogate in UTF-16",
       "\xFF\xFE" + le16("resources: [") + std::string("\x00\xD8", 2) + le16("]"),
       "line 1, column 13: invalid UTF-16"},
      {"a high surrogate before no low one in UTF-16",
       le16("resources: [") + std::string("\x3D\xD8", 2) + le16("a]"),
       "line 1, column 13: invalid UTF-16"},
      {"a lone low surrogate in UTF-16", be16("resources: []\nx: ") + std::string("\xDC\x00", 2),
       "line 2, column 4: invalid UTF-16"},
      {"a cut-off unit in UTF-16", le16("resources: []\n") + "x",
       "line 2, column 1: invalid UTF-16"},
      {"above U+10FFFF in UTF-32",
       wide("resources: [", 4, true) + std::string("\x00\x11\x00\x00", 4) + wide("]", 4, true),
       "line 1, column 13: invalid UTF-32"},
      {"a surrogate in UTF-32", wide("resources: [", 4, false) + std::string("\x00\xD8\x00\x00", 4),
       "line 1, column 13: invalid UTF-32"},
  };
  // Every row shares the same prefix and the usage tag, so each row holds only the place and the
  // encoding named.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readAs(c.doc), "error: invalid stack document: " + c.want + " (usage)");
  }
  // U+FFFD and private-use characters written as such are text like any other; so is a
  // surrogate pair in UTF-16.
  EXPECT_EQ(readAs("resources: [\"\xEF\xBF\xBD\", \xF3\xB0\x80\x80]"),
            "{\"resources\":[\"\xEF\xBF\xBD\",\"\xF3\xB0\x80\x80\"]}");
  // The two UTF-16 units between the brackets are a high surrogate followed by a low one. Together
  // they form one character, which comes back as four bytes of UTF-8.
  EXPECT_EQ(readAs(le16("resources: [") + std::string("\x3D\xD8\x00\xDE", 4) + le16("]")),
            "{\"resources\":[\"\xF0\x9F\x98\x80\"]}");
}

// YAML allows no NUL character in a document; one is refused with its place, also in a
// document that a reader might otherwise take for another (x, NUL, n read as x and a line
// feed).
TEST(ReadStackSpecTest, ANULCharacterIsRefused) {
  // The length 17 is passed explicitly so that the embedded NUL is kept in the string. "resources:
  // [x" is 13 characters, which puts the NUL at column 14.
  expectInvalid(std::string("resources: [x\0ny]", 17),
                "invalid stack document: line 1, column 14: a NUL character is not allowed");
  // "name: \"" is 7 characters and é counts as one, so the NUL after it is at column 9 even though
  // it sits at byte 10 of the line.
  expectInvalid(std::string("resources: []\nname: \"\xC3\xA9\0b\"\n", 27),
                "invalid stack document: line 2, column 9: a NUL character is not allowed");
  // Documents in UTF-16 and UTF-32 have NUL bytes in their encoding.
  std::string utf16le, utf32be;
  // These UTF-16LE and UTF-32BE copies are full of NUL bytes, yet they read cleanly. The NUL check
  // therefore applies to decoded characters, after the encoding is known, with or without a BOM.
  for (char c : std::string("resources: [x]\n")) {
    utf16le += {c, '\0'};
    utf32be += {'\0', '\0', '\0', c};
  }
  EXPECT_EQ(readAs(utf16le), R"({"resources":["x"]})");
  EXPECT_EQ(readAs("\xFF\xFE" + utf16le), R"({"resources":["x"]})");
  EXPECT_EQ(readAs(utf32be), R"({"resources":["x"]})");
}

// depth counts only the lists. The root mapping adds one more level, so nested(255) is 256 levels
// in all.
std::string nested(int depth) {
  return "resources: " + std::string(static_cast<std::size_t>(depth), '[') +
         std::string(static_cast<std::size_t>(depth), ']');
}

TEST(ReadStackSpecTest, Guards) {
  // The root mapping is one level, so 255 lists fit.
  EXPECT_OK(ReadStackSpec(nested(kStackDocMaxDepth - 1)));
  expectInvalid(nested(kStackDocMaxDepth), "nested deeper than 256 levels");
  // Far more brackets than the limit still give the same usage error, and the read does not
  // exhaust the stack.
  expectInvalid(nested(100000), "nested deeper than 256 levels");
  std::string block = "resources:\n";
  // Each "-" line is indented two spaces more than the one before, so every entry opens a block
  // list inside the previous one: 3,000 levels in block style instead of flow style.
  for (int i = 0; i < 3000; ++i) block += std::string(static_cast<std::size_t>(i) * 2, ' ') + "-\n";
  expectInvalid(block, "nested deeper than 256 levels");

  // The anchor a names a list that holds *a, so expanding it would never end. It is caught by the
  // depth limit.
  expectInvalid("resources: &a [*a]", "nested deeper than 256 levels");
  // The same self-reference runs through a mapping inside the list.
  expectInvalid("resources: [&a {k: [*a]}]", "nested deeper than 256 levels");

  // Nine levels of ten aliases each would expand to a thousand million nodes.
  std::string bomb = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
  // a0 holds ten scalars, and each later a_i holds ten aliases of a_{i-1}. So *a8 stands for 10^9
  // scalars, and the value budget must stop the expansion long before it finishes.
  for (int i = 1; i < 9; ++i) {
    bomb += fmt::format("a{}: &a{} [", i, i);
    for (int k = 0; k < 10; ++k) bomb += fmt::format("{}*a{}", k ? ", " : "", i - 1);
    bomb += "]\n";
  }
  bomb += "resources: [*a8]\n";
  // The expected text is the value budget's message, not the depth message: nine levels are well
  // inside 256.
  expectInvalid(bomb, "more than 1000000 values");

  // Below the budget aliases expand into copies.
  EXPECT_EQ(readAs("base: &b {port: 80}\nresources: [*b, *b]"),
            R"({"base":{"port":80},"resources":[{"port":80},{"port":80}]})");
}

// The budget counts the values of the JSON form as a user counts them: every scalar, list
// and mapping, the document's own included, but not the keys of mappings; a value that an
// alias names counts at each use, and so does a whole mapping used as a key.
TEST(ReadStackSpecTest, AMillionValuesAreRead) {
  // A million values and extra more: the root, a list of 999 values (1,000 with itself), the
  // list of resources, and in it 998 uses of the first and 998 + extra values more.
  auto million = [](int extra, std::string_view before = "") {
    // The count is the root (1), list a (1 + 999 = 1,000) and the resources list (1). Then come
    // 998 aliases of a (998,000) and 998 + extra scalars. That totals 1,000,000 + extra, and the
    // keys a and resources are not counted.
    std::string d = std::string(before) + "a: &a [1";
    for (int i = 1; i < 999; ++i) d += ", 1";
    d += "]\nresources:\n";
    for (int i = 0; i < 998; ++i) d += "- *a\n";
    for (int i = 0; i < 998 + extra; ++i) d += "- 1\n";
    return d;
  };
  // 60,000 resources of eight members: 540,002 values beside 480,001 keys.
  std::string resources = "resources:\n";
  // Each resource is one mapping plus eight values, so 60,000 × 9 = 540,000 values, plus the root
  // and the list. If the 480,001 keys were counted too, the total would be 1,020,003 and this
  // document would be refused.
  for (int i = 0; i < 60000; ++i) {
    resources +=
        fmt::format("- {{key: r{}, type: server, a: 1, b: 2, c: 3, d: 4, e: 5, f: 6}}\n", i);
  }
  // An anchored mapping of ten values (itself and nine members) used 99,998 or 99,999 times,
  // beside the root and the list.
  auto aliased = [](int uses) {
    // The count is the root (1), base (10) and the list (1), plus ten for each use. 99,999 uses
    // give 1,000,002 values, over the budget. 99,998 uses give 999,992, within it.
    std::string d = "base: &b {a: 1, b: 1, c: 1, d: 1, e: 1, f: 1, g: 1, h: 1, i: 1}\nresources:\n";
    for (int i = 0; i < uses; ++i) d += "- *b\n";
    return d;
  };
  // 104 values and, for each of 9,900 keys, the 100 of the mapping it names and the member's
  // value.
  std::string mappingKeys = "k: &k {k0: 0";
  // Mapping k holds 99 members, so with itself it is 100 values. With the root, x, the resources
  // list and m, that makes 104. Each key *k then counts 100 more and its value 1: 104 + 9,900 ×
  // 101 = 1,000,004. If mapping keys were not counted, the total would be only 10,004.
  for (int i = 1; i < 99; ++i) mappingKeys += fmt::format(", k{}: {}", i, i);
  mappingKeys += "}\ns: x\nresources: []\nm:\n";
  for (int i = 0; i < 9900; ++i) mappingKeys += fmt::format("  ? *k\n  : {}\n", i);
  // All refused rows here must show this exact message, including the note about aliases.
  const std::string over = "more than 1000000 values (counting every use of an alias)";
  struct Case {
    std::string name, doc;
    bool ok;
  } cases[] = {
      {"a million values", million(0), true},
      {"a million and one values", million(1), false},
      {"60,000 resources of eight members", resources, true},
      {"a million values through aliases", aliased(99998), true},
      {"a million and two values through aliases", aliased(99999), false},
      {"a text key through an alias", million(-3, "s: &s x\nm: {*s : 1}\n"), true},
      {"a million and two values with mappings as keys", mappingKeys, false},
  };
  // Accepted rows only need to succeed. Refused rows must be usage errors with the budget message.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.ok) {
      EXPECT_OK(ReadStackSpec(c.doc));
    } else {
      expectInvalid(c.doc, over);
    }
  }
}

// Nesting seen before parsing, so that a long run of brackets never reaches the parser:
// brackets and entries that build collections count, those inside texts, comments, block
// scalars and later documents do not.
TEST(ReadStackSpecTest, NestingSeenBeforeParsing) {
  // 300 brackets is above the 256-level limit. Each case places it where a bracket either builds a
  // collection or is only text.
  const std::string deep(300, '[');
  struct Case {
    std::string name, doc;
    bool fits;
  } cases[] = {
      {"flow at the limit", std::string(256, '['), true},
      {"flow one more", std::string(257, '['), false},
      {"flow as a value", "resources: " + deep, false},
      {"objects in JSON",
       "{\"resources\": [" +
           [] {
             // The lambda is called immediately and opens 300 JSON objects, each the value of the
             // one before, with none closed.
             std::string o;
             for (int i = 0; i < 300; ++i) o += "{\"a\":";
             return o;
           }(),
       false},
      {"after an anchor and a tag", "resources: &a !!seq " + deep, false},
      {"after a plain text in a flow", "resources: [a'b, " + deep, false},
      {"after a key in a flow", "{a: {b:" + deep, false},
      {"compact block entries",
       [] {
         // Each "- " on the one line starts a block list inside the previous entry, so the 300
         // dashes are 300 levels with no brackets at all.
         std::string d = "resources:\n  ";
         for (int i = 0; i < 300; ++i) d += "- ";
         return d + "x\n";
       }(),
       false},
      {"explicit keys",
       [] {
         std::string d;
         // Each "? " opens an explicit key whose value is another mapping, which again nests
         // without brackets.
         for (int i = 0; i < 300; ++i) d += "? ";
         return d + "x\n";
       }(),
       false},
      {"after the document marker", "--- " + deep, false},
      {"single-quoted text", "resources: []\nnote: 'it''s " + deep + "'\n", true},
      {"double-quoted text", "resources: []\nnote: \"\\\" " + deep + "\"\n", true},
      {"quoted text over lines", "resources: []\nnote: \"a\n  " + deep + "\"\n", true},
      {"JSON text", "{\"resources\": [], \"a\":\"" + deep + "\"}", true},
      {"plain text", "resources: []\nnote: it's " + deep + "\n", true},
      {"comment", "resources: [] # " + deep + "\n# " + deep + "\n", true},
      {"literal block", "resources: []\nnote: |-\n  " + deep + "\n\n    " + deep + "\nx: 1\n",
       true},
      {"folded block in a list", "resources:\n- >\n " + deep + "\n", true},
      {"later document", "resources: []\n---\n" + deep + "\n", true},
      {"after the end marker", "resources: []\n...\n" + deep + "\n", true},
      {"block text then nesting", "note: |\n  x\nresources: " + deep + "\n", false},
  };
  // Only the yes/no answer of the pre-scan is compared here, not any parse result.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(detail::stackDocNestingFits(c.doc), c.fits);
  }
  // 15 MiB of brackets are refused at once, not after the parser has queued them all.
  expectInvalid(std::string(15 << 20, '['), "nested deeper than 256 levels");
  // 4 << 20 = 4,194,304 dashes, about 8 MiB on one line. This checks that block-entry nesting is
  // also caught by the pre-scan before any parsing.
  std::string dashes;
  for (int i = 0; i < (4 << 20); ++i) dashes += "- ";
  expectInvalid(dashes, "nested deeper than 256 levels");
}

// Documents as other tools write them, read as YAML 1.2 readers read them.
TEST(ReadStackSpecTest, TextsAsOtherWritersWriteThem) {
  // Each row is a text as another tool writes it, and the expected value is what a YAML 1.2 reader
  // makes of it. The last row names YAML 1.1 but is still read by 1.2 rules: U+2028 stays inside
  // the text and 1e3 is a float.
  struct Case {
    std::string name, doc, want;
  } cases[] = {
      // PyYAML's form of any text that ends in two or more line breaks.
      {"quoted text ending in breaks", "resources: []\nx: 'two\n\n\n  '\n",
       R"({"resources":[],"x":"two\n\n"})"},
      {"double-quoted text ending in breaks", "resources: []\nx: \"two\n\n\n  \"\n",
       R"({"resources":[],"x":"two\n\n"})"},
      {"folded text, kept breaks", "resources: []\ng: >+\n  kept\n\n",
       R"({"g":"kept\n\n","resources":[]})"},
      {"literal text, kept breaks", "resources: []\ng: |+\n  kept\n\n\n",
       R"({"g":"kept\n\n\n","resources":[]})"},
      {"tagged block text in a block list", "resources:\n- !!str |-\n  text\n",
       R"({"resources":["text"]})"},
      {"tagged folded text in a block list", "resources:\n- !!str >\n  a\n  b\n- x\n",
       R"({"resources":["a b\n","x"]})"},
      // json.dumps' escape of any character above U+FFFF.
      {"surrogate pair", R"({"resources": ["\ud83d\ude00"], "k\uD834\uDD1E": 1})",
       R"({"k𝄞":1,"resources":["😀"]})"},
      {"JSON key longer than 1024 characters",
       "{\"resources\": [], \"" + std::string(1100, 'k') + "\": 1}",
       "{\"" + std::string(1100, 'k') + "\":1,\"resources\":[]}"},
      // Every document is read as YAML 1.2, whatever version it names.
      {"YAML 1.1 directive", "%YAML 1.1\n---\nresources: []\nx: \"ls\u2028y\"\nn: 1e3\n",
       "{\"n\":1000.0,\"resources\":[],\"x\":\"ls\u2028y\"}"},
  };
  // The same trace-and-compare loop as Shapes, over whole documents.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readAs(c.doc), c.want);
  }
  // A lone surrogate is no character.
  expectInvalid(R"({"resources": ["\ud83d"]})", "line 1, column 17: ");
}

// Single-quoted texts: '' is one quote however many follow one another, and line breaks fold
// with the blanks around them.
TEST(ReadStackSpecTest, SingleQuotedTexts) {
  // pad makes a flow list longer than 2,000 characters. The comment below notes that such lists
  // are read line by line, so quotes must also be handled there.
  const std::string pad(2000, 'p');
  struct Case {
    std::string text, want;
  } cases[] = {
      {"''", R"("")"},
      {"''''", R"("'")"},
      {"''''''", R"("''")"},
      {"'x''y'", R"("x'y")"},
      {"'x''''y'", R"("x''y")"},
      {"'x''''''y'", R"("x'''y")"},
      {"'x''''''''''''''''y'", R"("x''''''''y")"},
      {"'a'''''", R"("a''")"},
      {"'''''b'", R"("''b")"},
      {"'it''s ''''quoted'''' here'", R"("it's ''quoted'' here")"},
      {"'caf\xC3\xA9''''\xC3\xA9'", "\"caf\xC3\xA9''\xC3\xA9\""},
      {"'  lead and trail  '", R"("  lead and trail  ")"},
      {"'one\n  two'", R"("one two")"},
      {"'one  \t\n \t two'", R"("one two")"},
      {"'one\n\n  two'", R"("one\ntwo")"},
      {"'one\n  \n \t\n  two'", R"("one\n\ntwo")"},
      {"'one\r\n  two\r\n\r\n  three'", R"("one two\nthree")"},
      {"'one\rtwo'", R"("one two")"},
      {"'end\n  '", R"("end ")"},
      {"'\n  start'", R"(" start")"},
      {"'a''\n  ''b'", R"("a' 'b")"},
      {"'a''''\n\n  ''''b'", R"("a''\n''b")"},
      {"'back\\slash \"double\"'", R"("back\\slash \"double\"")"},
  };
  // Each text is read as the only item of the resources list, so want is wrapped in the same list
  // for the comparison.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(readAs("resources: [" + c.text + "]"), "{\"resources\":[" + c.want + "]}");
  }
  // As keys, in a list long enough to be read line by line, and in a block mapping.
  EXPECT_EQ(readAs("resources: [[" + pad + ", {'k''''ey': 'v''''al'}]]\n'to''''p': 'a\n  b'\n"),
            "{\"resources\":[[\"" + pad + "\",{\"k''ey\":\"v''al\"}]],\"to''p\":\"a b\"}");
  expectInvalid("resources: []\n'a''''b': 1\n'a''''b': 2\n",
                "line 3, column 1: mapping key \"a''b\" already defined at line 2, column 1");
}

// Flow collections as people write them by hand: closed at column 0, their lines at the
// indentation of their key or less. The common YAML readers take these as meant.
TEST(ReadStackSpecTest, FlowCollectionsAtAnyIndentation) {
  // As in SingleQuotedTexts, pad forces the line-by-line reading of a long flow list.
  const std::string pad(2000, 'p');
  struct Case {
    std::string name, doc, want;
  } cases[] = {
      {"a list closed at column 0",
       "resources: [\n  {key: net, type: network, name: n1, ip_range: 10.1.0.0/16}\n]\n",
       R"({"resources":[{"ip_range":"10.1.0.0/16","key":"net","name":"n1","type":"network"}]})"},
      {"entries at column 0", "resources: [\n{key: a},\n{key: b}\n]\n",
       R"({"resources":[{"key":"a"},{"key":"b"}]})"},
      {"a mapping closed at column 0", "resources: []\nlabels: {env: prod,\n  team: core\n}\n",
       R"({"labels":{"env":"prod","team":"core"},"resources":[]})"},
      {"a mapping in a block entry closed at column 0",
       "resources:\n- {key: web, type: server,\n  image: debian-12\n}\n- {key: db}\n",
       R"({"resources":[{"image":"debian-12","key":"web","type":"server"},{"key":"db"}]})"},
      {"lines at the key's indentation",
       "spec:\n  resources: [\n  {key: a,\n  type: network},\n  {key: b}\n  ]\n",
       R"({"resources":[{"key":"a","type":"network"},{"key":"b"}]})"},
      {"lines left of the key", "spec:\n  resources: [\n{key: a}\n]\n  name: s\n",
       R"({"name":"s","resources":[{"key":"a"}]})"},
      {"a separator at the line's start", "resources: [{key: a}\n, {key: b}\n]\n",
       R"({"resources":[{"key":"a"},{"key":"b"}]})"},
      {"a plain text over lines", "resources: [two\nwords]\n", R"({"resources":["two words"]})"},
      {"a quoted text over lines", "resources: []\nnote: 'one\ntwo'\nother: \"three\nfour\"\n",
       R"({"note":"one two","other":"three four","resources":[]})"},
      {"an empty list closed below", "resources: [\n]\nname: s\n",
       R"({"name":"s","resources":[]})"},
      {"a long list closed at column 0", "resources: [\n  {key: " + pad + "}\n]\n",
       "{\"resources\":[{\"key\":\"" + pad + "\"}]}"},
  };
  // Each accepted row must give the same JSON as the same document written with conventional
  // indentation.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readAs(c.doc), c.want);
  }
  // What stays refused, at its place in the document.
  struct Refused {
    // These still fail, and part fixes the line and column that the error must name.
    std::string name, doc, part;
  } refused[] = {
      {"a document marker in a list", "resources: [\n---\n]\n", "line 2, column 1: "},
      {"an end marker in a mapping", "resources: []\nx: {\n...\n}\n", "line 3, column 1: "},
      {"a block entry in a list", "resources: [\n- a\n]\n", "line 2, column "},
      {"block lines wrongly indented after the list", "resources: [\nx]\n  name: s\n",
       "line 3, column "},
      {"an unclosed list", "resources: [\n{key: a}\n", "line "},
      {"a duplicate key at column 0", "resources: [{key: a,\nkey: b\n}]\n",
       "line 2, column 1: mapping key \"key\" already defined at line 1, column 14"},
      {"a duplicate key after a long list", "resources: [[" + pad + "],\n{key: a,\nkey: b}\n]\n",
       "line 3, column 1: mapping key \"key\" already defined at line 2, column 2"},
  };
  // Refused rows use expectInvalid, so they must also be usage errors.
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.name);
    expectInvalid(c.doc, c.part);
  }
}

// Aliases copy the text they name at every use; a short document must not make them copy
// without bound.
TEST(ReadStackSpecTest, AliasesCopyABoundedAmountOfText) {
  // 64 aliases of a 1 MiB text copy exactly 67,108,864 bytes, which is accepted. The 65th alias
  // goes past the limit, so the limit includes its own bound.
  const std::string big(1 << 20, 'x');
  std::string doc = "a: &a \"" + big + "\"\nresources: [";
  for (int i = 0; i < 64; ++i) doc += i ? ", *a" : "*a";
  base::Result<StackSpec> r = ReadStackSpec(doc + "]\n");
  ASSERT_OK(r);
  // Each alias became a list element of its own. That gives 64 elements, and the read was not cut
  // short.
  EXPECT_EQ((**r)["resources"].size(), 64u);
  expectInvalid(doc + ", *a]\n", "aliases copy more than 67108864 bytes of text");
  // Nested aliases count what they copy in the end.
  std::string nested = "a: &a \"" + big + "\"\nb: &b [*a, *a, *a, *a, *a, *a, *a, *a]\n";
  // Each *b carries eight copies of the 1 MiB text. Nine uses therefore copy 72 MiB, above the 64
  // MiB limit, even though no single alias names more than 8 MiB directly.
  nested += "resources: [*b, *b, *b, *b, *b, *b, *b, *b, *b]\n";
  expectInvalid(nested, "aliases copy more than");
}

// Flow collections longer than a key can be are read line by line; what they hold and the
// places reported in them are the document's own.
TEST(ReadStackSpecTest, LongFlowCollectionsReadAsWritten) {
  // padJSON is pad quoted as a JSON string, 2,002 characters long.
  const std::string pad(2000, 'p');
  const std::string padJSON = "\"" + pad + "\"";
  struct Case {
    std::string name, doc, want;
  } cases[] = {
      {"one line of JSON",
       "{\"resources\": [[" + padJSON + ", \"a b\"], {\"k\": " + padJSON + "}]}",
       "{\"resources\":[[" + padJSON + ",\"a b\"],{\"k\":" + padJSON + "}]}"},
      {"a block entry", "resources:\n- [" + pad + ", 'x  y', \"q\\n\"]\n",
       "{\"resources\":[[" + padJSON + ",\"x  y\",\"q\\n\"]]}"},
      {"a quoted text over lines", "resources: [[\"a\n  b\", " + padJSON + "]]\n",
       "{\"resources\":[[\"a b\"," + padJSON + "]]}"},
      // A bracket that begins a later line of a plain text is part of the text.
      {"plain text going on", "resources: []\nnote: word\n  [" + pad + "\n",
       "{\"note\":\"word [" + pad + "\",\"resources\":[]}"},
  };
  // The JSON output must hold every long text unchanged. Reading a long line in pieces must not
  // split or shorten it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readAs(c.doc), c.want);
  }
  // `{"resources": [], "p": ` is 23 characters and padJSON is 2,002, which brings the line to
  // 2,025. After ", " the first "a" is at column 2028, and after `"a": 1, ` the second is at 2036.
  // Columns are counted over the whole line, not within a piece.
  expectInvalid("{\"resources\": [], \"p\": " + padJSON + ", \"a\": 1, \"a\": 2}",
                "line 1, column 2036: mapping key \"a\" already defined at line 1, column 2028");
  // An error after a long flow line is still reported at its own line: the third line, at column
  // 4.
  expectInvalid("resources:\n- [[" + pad + "]]\n- [1e400]\n",
                "line 3, column 4: the number 1e400 is out of range");
  // "resources: [[" is 13 characters and pad ends at 2,013. ", {" then puts the first a at column
  // 2017 and the second at 2023.
  expectInvalid("resources: [[" + pad + ", {a: 1, a: 2}]]\n",
                "line 1, column 2023: mapping key \"a\" already defined at line 1, column 2017");
}

// Peak memory of a child process that reads doc; the parent's memory is not counted.
long peakKilobytesReading(const std::string& doc, std::string* message) {
  // The read runs in a forked child, so the growth of that child's peak memory is only what
  // ReadStackSpec uses. The parent's allocations, including the test document, are in the child
  // before the first measurement.
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // ru_maxrss is a peak, so the difference between before and after is how far this one read
    // raised the peak.
    struct rusage before {};
    getrusage(RUSAGE_SELF, &before);
    base::Result<StackSpec> r = ReadStackSpec(doc);
    struct rusage after {};
    getrusage(RUSAGE_SELF, &after);
    // The child sends "<kilobytes> <ok or message>" over the pipe. The parent splits at the first
    // space.
    std::string out = std::to_string(after.ru_maxrss - before.ru_maxrss) + " " +
                      (r.ok() ? std::string("ok") : r.error().Message());
    // The empty body only uses write's result. Nothing more can be done in the child if the write
    // fails.
    if (write(fds[1], out.data(), out.size())) {
    }
    // _exit ends the child without running exit handlers or the copied test framework's teardown,
    // so only the parent reports results.
    _exit(0);
  }
  // The parent must close its own write end. Otherwise read below would never see end-of-file
  // after the child exits.
  close(fds[1]);
  std::string got;
  char buf[512];
  // The loop reads until end-of-file, because the child's message may come in more than one piece.
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
    got.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  std::size_t space = got.find(' ');
  // With no space in the text, no measurement arrived from the child, and -1 marks that.
  if (space == std::string::npos) return -1;
  *message = got.substr(space + 1);
  return std::stol(got.substr(0, space));
}

// The limits are checked as the document is read, so a document refused for its size costs
// about what the part read takes, and one read whole about its value: never the hundreds of
// megabytes that a parser's own tree or its look-ahead over a long line would take.
TEST(ReadStackSpecTest, LargeDocumentsTakeMemoryInProportion) {
#if defined(__SANITIZE_ADDRESS__)
  // Memory freed under the address sanitizer is not reused at once, so the peak would not reflect
  // what the read keeps.
  GTEST_SKIP() << "the address sanitizer keeps freed memory";
#endif
  // Three refused documents hold 1,000,010 values each: a block list, one JSON line and a flow
  // list inside a block entry. They must be stopped at the budget while their memory is still
  // small.
  std::string values = "resources:\n";
  for (int i = 0; i < 1000010; ++i) values += "- 1\n";
  std::string flat = "{\"resources\": [";
  for (int i = 0; i < 1000010; ++i) flat += i ? ",1" : "1";
  flat += "]}";
  // About 7 MB of JSON on one line, as json.dumps writes it: 50,000 resources.
  std::string wide = "{\"resources\": [";
  for (int i = 0; i < 50000; ++i) {
    wide += fmt::format(
        "{}{{\"key\": \"srv-{}\", \"type\": \"server\", \"port\": 8080, \"description\": "
        "\"a server of the web tier in row {}\", \"labels\": {{\"env\": \"prod\", "
        "\"team\": \"core\"}}}}",
        i ? ", " : "", i, i);
  }
  wide += "]}";
  // About 4 MB of single-quoted texts in which escaped quotes follow one another.
  std::string quoted = "resources:\n";
  // Each line holds runs of '' pairs, so memory is also measured while single-quoted escapes are
  // being unescaped.
  for (int i = 0; i < 50000; ++i) {
    quoted +=
        fmt::format("- note: 'row {} of the ''''web'''' tier, it''''''s ''''''''db'''''''''\n", i);
  }
  std::string inner = "resources:\n- [";
  for (int i = 0; i < 1000010; ++i) inner += i ? ", 1" : "1";
  inner += "]\n";
  struct Case {
    std::string name;
    // doc is a reference to the large strings above, which outlive the cases array. This avoids
    // copying megabytes into each row.
    const std::string& doc;
    std::string want;
    // The ceilings are in kilobytes: 100 << 10 is 102,400 KB, about 100 MiB, 150 << 10 about 150
    // MiB, and 32 << 10 about 32 MiB.
    long mostKB;
  } cases[] = {
      {"a million and ten values", values, "more than 1000000 values", 100 << 10},
      {"a million and ten values of JSON", flat, "more than 1000000 values", 100 << 10},
      {"a million and ten values in a block entry", inner, "more than 1000000 values", 100 << 10},
      {"7 MB of JSON on one line", wide, "ok", 150 << 10},
      {"4 MB of single-quoted texts with escapes", quoted, "ok", 32 << 10},
  };
  // Each row checks the message text, that a measurement came back (kb >= 0), and that the peak
  // stayed under its ceiling.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string message;
    long kb = peakKilobytesReading(c.doc, &message);
    EXPECT_NE(message.find(c.want), std::string::npos) << message;
    EXPECT_GE(kb, 0);
    EXPECT_LE(kb, c.mostKB);
  }
}

TEST(SpecFormatTest, Cases) {
  struct Case {
    std::vector<std::string> o;
    std::string path, want;
  } cases[] = {
      {{}, "", "json"},
      {{}, "-", "json"},
      {{}, "doc.yaml", "yaml"},
      {{}, "doc.yml", "yaml"},
      {{}, "DOC.YAML", "yaml"},
      {{}, "doc.YML", "yaml"},
      {{}, "doc.yaml.bak", "json"},
      {{}, "doc.json", "json"},
      {{}, "doc", "json"},
      {{}, "dir.yaml/doc", "json"},
      {{}, "dir.yaml\\doc", "json"},
      {{}, "dir\\doc.yml", "yaml"},
      {{}, ".yaml", "yaml"},
      {{"table"}, "doc.yml", "yaml"},
      {{"yaml"}, "doc.json", "yaml"},
      {{"json"}, "doc.yml", "json"},
      {{"noheader"}, "doc.yml", "error: this command supports only -o json or -o yaml"},
      {{"columns=a"}, "", "error: this command supports only -o json or -o yaml"},
      {{"xml"},
       "",
       "error: invalid output option \"xml\" (use json, yaml, noheader or columns=a,b)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The flag holds the -o values as given, in the same form the command line fills it.
    outputFlag f;
    f.values = c.o;
    base::Result<output::OutputFormat> got = specFormat(f, c.path);
    if (got.ok()) {
      // A successful result is reduced to "yaml" or "json", so one table holds both results and
      // error texts.
      EXPECT_EQ(*got == output::OutputFormat::kYAML ? "yaml" : "json", c.want);
    } else {
      EXPECT_EQ("error: " + got.error().Message(), c.want);
      // A refused -o value must be a usage error.
      EXPECT_TRUE(got.error().Is<base::UsageError>());
    }
  }
}

// TempDir gives each test a fresh directory under /tmp that is removed when the object is
// destroyed, together with anything left in it.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/vyr-stackdoc-XXXXXX";
    // mkdtemp fills in the X's in tmpl itself, and path_ copies the result before tmpl goes out of
    // scope.
    path_ = ::mkdtemp(tmpl);
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
  // The names are sorted and exclude "." and "..". The tests compare them with an exact list to
  // show that no temporary file was left beside the target.
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    DIR* d = ::opendir(path_.c_str());
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") out.push_back(n);
    }
    ::closedir(d);
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::string path_;
};

// slurp reads in binary mode so bytes come back unchanged, which the exact-content checks rely on.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void spit(const std::string& path, std::string_view data) {
  std::ofstream out(path, std::ios::binary);
  out << data;
}

// Masking with 07777 keeps the permission and special bits and drops the file-type bits, so a
// regular file at 0600 compares equal to 0600.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// writeDocFile returns a base::Error that is false on success. The old content (10,000 bytes) is
// longer than the new one, so leftover old bytes would show. The 0600 mode must survive the
// replacement.
TEST(WriteDocFileTest, ReplacesWholeAndKeepsMode) {
  TempDir dir;
  std::string p = dir.file("web.yaml");
  spit(p, std::string(10000, 'x'));
  ::chmod(p.c_str(), 0600);
  ASSERT_FALSE(detail::writeDocFile(p, "resources: []\n", detail::systemDocFileOps()));
  EXPECT_EQ(slurp(p), "resources: []\n");
  EXPECT_EQ(modeOf(p), 0600u);
  // Only web.yaml remains, so whatever the writer used along the way is gone.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"web.yaml"});

  std::string fresh = dir.file("new.json");
  // A new file gets its mode from the process umask: with 022 it comes out as 0644. The old umask
  // is restored so later tests are not affected.
  mode_t old = ::umask(022);
  ASSERT_FALSE(detail::writeDocFile(fresh, "{}\n", detail::systemDocFileOps()));
  ::umask(old);
  EXPECT_EQ(slurp(fresh), "{}\n");
  EXPECT_EQ(modeOf(fresh), 0644u);
}

// The symlink is written through: the file it points to gets the new content, and lstat shows the
// link itself is still a link.
TEST(WriteDocFileTest, ThroughASymlinkTheTargetIsReplaced) {
  TempDir dir;
  std::string target = dir.file("real.json");
  std::string link = dir.file("link.json");
  spit(target, "old");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  ASSERT_FALSE(detail::writeDocFile(link, "new", detail::systemDocFileOps()));
  EXPECT_EQ(slurp(target), "new");
  struct stat st {};
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// Ops whose write fails after taking part of the data, as a full disk does.
detail::DocFileOps failingWrite() {
  detail::DocFileOps ops = detail::systemDocFileOps();
  ops.write = [](int fd, const void* buf, size_t n) -> ssize_t {
    // A static inside the lambda is shared by every DocFileOps that failingWrite returns. Because
    // the flag resets on each failure, each use starts again from the short write.
    static bool first = true;
    if (first && n > 4) {
      first = false;
      return ::write(fd, buf, 4);
    }
    first = true;
    errno = ENOSPC;
    return -1;
  };
  return ops;
}

// Each row fails one step, and the result is the same in every row. The error names the step and
// the path, and it is not a usage error. The old file keeps its content, and no other file is left
// in the directory.
TEST(WriteDocFileTest, AFailureLeavesTheOldFileAndNoTemporaryFile) {
  struct Case {
    std::string name;
    detail::DocFileOps ops;
    std::string want;
  } cases[] = {
      {"write", failingWrite(), "write {}: no space left on device"},
      {"fsync",
       [] {
         auto o = detail::systemDocFileOps();
         o.fsync = [](int) {
           errno = EIO;
           return -1;
         };
         return o;
       }(),
       "sync {}: input/output error"},
      {"close",
       [] {
         auto o = detail::systemDocFileOps();
         // The descriptor is really closed before the failure is reported, so this row does not
         // leak it.
         o.close = [](int fd) {
           ::close(fd);
           errno = EIO;
           return -1;
         };
         return o;
       }(),
       "close {}: input/output error"},
      {"rename",
       [] {
         auto o = detail::systemDocFileOps();
         o.rename = [](const char*, const char*) {
           // EXDEV is the error a rename across file systems gives, and here it fails the final
           // step after all data was written and synced.
           errno = EXDEV;
           return -1;
         };
         return o;
       }(),
       "rename "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string p = dir.file("web.yaml");
    spit(p, "precious: true\n");
    base::Error err = detail::writeDocFile(p, "resources: []\n" + std::string(100, '#'), c.ops);
    ASSERT_TRUE(err);
    EXPECT_FALSE(err.Is<base::UsageError>());
    // c.want holds {} where the path goes. fmt::runtime is needed because the format string is
    // only known at run time.
    std::string want = fmt::format(fmt::runtime(c.want), p);
    // Only the prefix is compared: the rename row gives just "rename ", and the other rows end
    // with the system's error text.
    EXPECT_EQ(err.Message().substr(0, want.size()), want);
    EXPECT_EQ(slurp(p), "precious: true\n");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"web.yaml"});
  }
}

TEST(WriteDocFileTest, AFailedWriteInPlaceLeavesNoPartOfTheDocument) {
  // Where nothing new may be made beside it, the file itself is written.
  detail::DocFileOps ops = failingWrite();
  // Only an open with O_EXCL is refused, so no new file can be made beside the target, but the
  // target itself still opens. The writer then writes into the file itself.
  ops.open = [](const char* p, int flags, mode_t mode) {
    if ((flags & O_EXCL) != 0) {
      errno = EACCES;
      return -1;
    }
    return ::open(p, flags, mode);
  };
  TempDir dir;
  std::string p = dir.file("web.yaml");
  spit(p, "precious: true\n");
  base::Error err = detail::writeDocFile(p, "resources: []\n" + std::string(100, '#'), ops);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "write " + p + ": no space left on device");
  // After the failed write the file is empty. The 4 bytes that the short write took are not left
  // in it, and the old content is gone as well.
  EXPECT_EQ(slurp(p), "");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"web.yaml"});
}

// Failures to open the target are usage errors, unlike the I/O faults above. The message is "open
// <path>: " followed by the system's reason in lower case.
TEST(WriteDocFileTest, OpenFailuresAreUsageErrors) {
  TempDir dir;
  std::string missing = dir.file("no/such/dir/doc.json");
  base::Error err = detail::writeDocFile(missing, "{}", detail::systemDocFileOps());
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.Is<base::UsageError>());
  EXPECT_EQ(err.Message(), "open " + missing + ": no such file or directory");

  // This check is skipped for root, because root bypasses file permissions and the open would
  // succeed.
  if (::geteuid() != 0) {
    std::string ro = dir.file("ro.json");
    spit(ro, "keep");
    ::chmod(ro.c_str(), 0444);
    // The directory is writable, yet the read-only file must not be replaced: the open fails and
    // "keep" stays.
    err = detail::writeDocFile(ro, "{}", detail::systemDocFileOps());
    ASSERT_TRUE(err);
    EXPECT_TRUE(err.Is<base::UsageError>());
    EXPECT_EQ(err.Message(), "open " + ro + ": permission denied");
    EXPECT_EQ(slurp(ro), "keep");
  }
}

// A device or a FIFO is written directly. No file is created beside it, so the directory still
// lists only "pipe".
TEST(WriteDocFileTest, ANonRegularTargetIsWrittenDirectly) {
  EXPECT_FALSE(detail::writeDocFile("/dev/null", "{}\n", detail::systemDocFileOps()));
  TempDir dir;
  std::string fifo = dir.file("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening the read end first, without blocking, gives the FIFO a reader. Without one, the
  // writer's open for writing would block.
  int rd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(rd, 0);
  EXPECT_FALSE(detail::writeDocFile(fifo, "{}\n", detail::systemDocFileOps()));
  char buf[8] = {};
  // All three bytes of "{}\n" arrived through the pipe in one piece.
  EXPECT_EQ(::read(rd, buf, sizeof buf), 3);
  ::close(rd);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"pipe"});
}

// Both "-" and an empty path send the document to c.Out. The expected text is the JSON form with
// two-space indentation followed by the YAML form with the list indented under its key.
TEST(WriteStackSpecTest, DashAndEmptyWriteToOut) {
  base::StringReader in("");
  base::StringWriter out, err;
  CLI c;
  c.In = &in;
  c.Out = &out;
  c.Err = &err;
  json doc = parse(R"({"resources":[{"port":8080}]})");
  ASSERT_FALSE(writeStackSpec(c, output::OutputFormat::kJSON, "-", doc));
  ASSERT_FALSE(writeStackSpec(c, output::OutputFormat::kYAML, "", doc));
  EXPECT_EQ(out.str(),
            "{\n  \"resources\": [\n    {\n      \"port\": 8080\n    }\n  ]\n}\n"
            "resources:\n  - port: 8080\n");
}

// Write-then-read gives back the same document in both formats.
TEST(StackSpecRoundTripTest, AwkwardValues) {
  // Each text here looks like another YAML type, a date, an indicator, a comment or a document
  // marker, or holds breaks, line separators or tabs. Written back in either format, it must still
  // read as the same text.
  const std::vector<std::string> texts = {
      "8080",
      "08080",
      "0x1F",
      "0o17",
      "1e3",
      "1.0",
      ".5",
      "-",
      "--",
      "#",
      "a #b",
      "a: b",
      "- a",
      "true",
      "False",
      "yes",
      "no",
      "on",
      "off",
      "y",
      "n",
      "null",
      "~",
      "Null",
      "",
      "2024-01-02",
      "2024-1-2",
      "2001-12-14 21:59:43.10",
      "2001-12-14T21:59:43Z",
      "12:30",
      "12:30:45",
      "1_000",
      ".inf",
      "-.inf",
      ".nan",
      "0b11",
      "+1",
      "-0",
      "'quoted'",
      "\"dq\"",
      "line one\nline two",
      "trailing newline\n",
      "\n",
      "  leading blanks",
      "trailing blank ",
      "tab\there",
      "café ☕ 日本",
      "\xF0\x9F\x98\x80",
      "{a}",
      "[a]",
      "*a",
      "&a",
      "!tag",
      "%x",
      "@x",
      "`x`",
      "?",
      "? x",
      ":",
      "key:",
      "---",
      "...",
      "a\\b",
      "\x01\x7F",
      "\u2028",
      "next\u0085line",
      "\u0085",
      "no\u00A0break",
      "a\nb\u2028",
      "\n\u2029",
      "a\u2028\n",
      "\n\t\t\t\t\t",
      "\n\t",
      "\n \t\n",
      "\n\n\t\n\n\t",
      "\n\t\n\n",
      std::string(200, 'k'),
      std::string(1100, 'l'),
  };
  json doc = json::object();
  json items = json::array();
  for (const std::string& t : texts) items.push_back(t);
  // Each text is also used as a mapping key with itself as the value, so keys get the same quoting
  // checks as values.
  for (const std::string& t : texts) items.push_back(json::object({{t, t}}));
  items.push_back(json::array());
  items.push_back(json::object());
  items.push_back(json::array({json::array(), json::object(), nullptr, true, false}));
  // The doubles include -0.0, the largest finite double and the smallest subnormal 5e-324, and
  // each must be written with enough digits to read back equal.
  for (double d :
       {0.0, -0.0, 1.5, 1e21, 1e-7, 123456789.0, 1.7976931348623157e308, 5e-324, 0.1, -2.5e-5}) {
    items.push_back(d);
  }
  // 9007199254740993 is 2^53 + 1, the first integer a double cannot hold. It is pushed last, and
  // the YAML expectation below depends on that.
  for (int64_t i :
       {int64_t{0}, int64_t{8080}, int64_t{-1}, int64_t{1234567}, int64_t{9007199254740993}}) {
    items.push_back(i);
  }
  doc["resources"] = items;
  // Because resources is a list at the top, this spec member is kept as it is. It must not be
  // taken for the document.
  doc["spec"] = json::object({{"resources", "not the document"}});
  // These keys are awkward: an empty key, a key that reads as a boolean in YAML 1.1, and a key
  // shaped like a date. They must come back as the same texts.
  doc[""] = "empty key";
  doc["yes"] = "key that looks like a boolean";
  doc["2024-01-01"] = "key that looks like a date";

  for (output::OutputFormat format : {output::OutputFormat::kJSON, output::OutputFormat::kYAML}) {
    SCOPED_TRACE(format == output::OutputFormat::kYAML ? "yaml" : "json");
    base::StringWriter w;
    ASSERT_FALSE(output::Structured(w, format, doc));
    base::Result<StackSpec> back = ReadStackSpec(w.str());
    // On failure the written text is printed too, so the unreadable output can be seen.
    ASSERT_OK(back) << back.error().Message() << "\n" << w.str();
    json want = doc;
    // The YAML writer carries numbers as doubles, as the JSON form does.
    if (format == output::OutputFormat::kYAML) {
      // The last item, index items.size() - 1, is the integer 2^53 + 1. Through YAML it comes back
      // as the nearest double, so the expected document holds that double instead.
      want["resources"][items.size() - 1] = static_cast<double>(int64_t{9007199254740993});
    }
    // json equality compares the whole tree, so any text, number or key changed by the
    // write-and-read shows up here.
    EXPECT_EQ(*back, want) << w.str();
  }
}

}  // namespace
}  // namespace vyr::cli
