/*
 * Checks the YAML emitter and the structured output path by running json trees, typed records and
 * free-form values through AppendYAML, YAML and Structured, then comparing the exact text
 * produced. The helpers yaml and yamlOf wrap the two YAML entry points. The table tests pin down
 * which style each text takes (plain, single-quoted, double-quoted with escapes, or literal
 * block), how numbers are formatted, how keys are ordered and when a key becomes explicit. The
 * Structured tests encode the same records as JSON and YAML to show that both formats carry the
 * same values, and that a failing encode leaves the writer empty.
 */
#include "vyr/output/yaml.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/result.h"
#include "vyr/base/io.h"
#include "vyr/output/structured.h"
#include "vyr/output/tree.h"

namespace vyr::output {
namespace {

using nlohmann::json;

// Builds the document from an already-built tree into a fresh string, so each call's output holds
// only that tree's document, ending in the one line break the emitter adds.
std::string yaml(const json& tree) {
  std::string out;
  AppendYAML(out, tree);
  return out;
}

// Goes through the typed YAML entry point with a StringWriter. A returned error is reported as a
// non-fatal failure with its message, and the writer's text is still returned, so the comparison
// that follows also shows what was written.
std::string yamlOf(const auto& v) {
  base::StringWriter w;
  base::Error err = YAML(w, v);
  EXPECT_FALSE(err) << err.Message();
  return w.str();
}

// Each case pairs a text with the single document line the emitter must give it, grouped by the
// style it is expected to choose.
TEST(YamlTest, TextStyles) {
  struct Case {
    std::string in;
    std::string out;  // the document of the text alone, without its final line break
  };
  // Texts that a reader would type as null, booleans, numbers, dates or sexagesimal values are
  // double-quoted, while near misses stay plain: "12:30" is quoted but "12:60" is not, "1_000" is
  // quoted but "1_e" is not, and "yES" stays plain while "yes" and "Yes" are quoted.
  const std::vector<Case> cases = {
      // Plain.
      {"web-1", "web-1"},
      {"10.0.0.0/16", "10.0.0.0/16"},
      {"fd00::1", "fd00::1"},
      {"ubuntu-24.04", "ubuntu-24.04"},
      {"a plain sentence", "a plain sentence"},
      {"10.0.0.2", "10.0.0.2"},
      {"1.2.3", "1.2.3"},
      {"it's", "it's"},
      {"a#b", "a#b"},
      {"a:b", "a:b"},
      {"-x", "-x"},
      {"?x", "?x"},
      {":x", ":x"},
      {"--x", "--x"},
      {"0x", "0x"},
      {"1e", "1e"},
      {"123abc", "123abc"},
      {"+", "+"},
      {".x", ".x"},
      {"yES", "yES"},
      {"nil", "nil"},
      {"12:60", "12:60"},
      {"_1", "_1"},
      {"_", "_"},
      {"0x_g", "0x_g"},
      {"._e5", "._e5"},
      {"1_e", "1_e"},
      {"2024-01-02x", "2024-01-02x"},
      {"2024-01-02T03:04", "2024-01-02T03:04"},
      {"2024-01-02T03:04:05 Z x", "2024-01-02T03:04:05 Z x"},
      {"2024-01-02T03:04:05+05:0", "2024-01-02T03:04:05+05:0"},
      {"2024-001-02", "2024-001-02"},
      {"==", "=="},
      {"caf\u00e9 \u2026", "caf\u00e9 \u2026"},
      {"\u00a0", "\u00a0"},
      // Double-quoted: texts that would read back as something else.
      {"", "\"\""},
      {"~", "\"~\""},
      {"null", "\"null\""},
      {"Null", "\"Null\""},
      {"NULL", "\"NULL\""},
      {"true", "\"true\""},
      {"False", "\"False\""},
      {"yes", "\"yes\""},
      {"Yes", "\"Yes\""},
      {"y", "\"y\""},
      {"N", "\"N\""},
      {"on", "\"on\""},
      {"<<", "\"<<\""},
      {"off", "\"off\""},
      {"OFF", "\"OFF\""},
      {".inf", "\".inf\""},
      {"-.Inf", "\"-.Inf\""},
      {"+.INF", "\"+.INF\""},
      {".NaN", "\".NaN\""},
      {".5", "\".5\""},
      {"42", "\"42\""},
      {"-42", "\"-42\""},
      {"+1", "\"+1\""},
      {"1e5", "\"1e5\""},
      {"-1.5E+3", "\"-1.5E+3\""},
      {"1.", "\"1.\""},
      {"0x1F", "\"0x1F\""},
      {"-0x1f", "\"-0x1f\""},
      {"0o17", "\"0o17\""},
      {"0b101", "\"0b101\""},
      {"0777", "\"0777\""},
      {"089", "\"089\""},
      {"1_000", "\"1_000\""},
      {"0.0050", "\"0.0050\""},
      {"2024-01-02", "\"2024-01-02\""},
      {"2024-1-2", "\"2024-1-2\""},
      {"2024-01-02T03:04:05Z", "\"2024-01-02T03:04:05Z\""},
      {"2024-01-02t03:04:05.5+02:00", "\"2024-01-02t03:04:05.5+02:00\""},
      {"2024-01-02T3:4:5.123456789-05:30", "\"2024-01-02T3:4:5.123456789-05:30\""},
      {"2024-01-02 03:04:05", "\"2024-01-02 03:04:05\""},
      {"2024-02-29", "\"2024-02-29\""},
      // Forms the readers take for times whatever the day or time, and fail on one that
      // does not exist.
      {"2024-02-30", "\"2024-02-30\""},
      {"2023-02-29", "\"2023-02-29\""},
      {"2024-01-02T03:04:05", "\"2024-01-02T03:04:05\""},
      {"2001-12-14T21:59:43.5", "\"2001-12-14T21:59:43.5\""},
      {"2001-12-14t21:59:43.", "\"2001-12-14t21:59:43.\""},
      {"2001-12-14 21:59:43Z", "\"2001-12-14 21:59:43Z\""},
      {"2001-12-14  1:59:43 +5", "\"2001-12-14  1:59:43 +5\""},
      {"2001-12-14T25:00:00Z", "\"2001-12-14T25:00:00Z\""},
      {"2001-13-14 21:60:61-99:99", "\"2001-13-14 21:60:61-99:99\""},
      // Numbers of nothing but "_" after a prefix, a sign or a point: the readers fail.
      {"0x_", "\"0x_\""},
      {"0b_", "\"0b_\""},
      {"0o_", "\"0o_\""},
      {"-0x__", "\"-0x__\""},
      {"+_", "\"+_\""},
      {"-_", "\"-_\""},
      {"._", "\"._\""},
      {".5_", "\".5_\""},
      {"-.5e+3", "\"-.5e+3\""},
      {"=", "\"=\""},
      {"12:30", "\"12:30\""},
      {"1:20:45", "\"1:20:45\""},
      {"-1:30.5", "\"-1:30.5\""},
      {"1_0:30", "\"1_0:30\""},
      // Single-quoted.
      {"- a", "'- a'"},
      {"-", "'-'"},
      {"?", "'?'"},
      {":", "':'"},
      {"a: b", "'a: b'"},
      {"key:", "'key:'"},
      {"#tag", "'#tag'"},
      {"a #b", "'a #b'"},
      {"[x]", "'[x]'"},
      {"{x}", "'{x}'"},
      {"*", "'*'"},
      {"&a", "'&a'"},
      {"!x", "'!x'"},
      {"%x", "'%x'"},
      {"@x", "'@x'"},
      {"`x", "'`x'"},
      {"|x", "'|x'"},
      {">x", "'>x'"},
      {",x", "',x'"},
      {"\"x", "'\"x'"},
      {"'quoted'", "'''quoted'''"},
      {"fd00::", "'fd00::'"},
      {"---", "'---'"},
      {"...x", "'...x'"},
      {" lead", "' lead'"},
      {"trail ", "'trail '"},
      {"a\u2028b", "'a\u2028b'"},
      // Double-quoted with escapes.
      {"a\tb", "\"a\\tb\""},
      {"smile \U0001F600", "\"smile \\U0001F600\""},
      {std::string("\0\a\b\v\f\x1b", 6), "\"\\0\\a\\b\\v\\f\\e\""},
      {"a\tb\u2028\u2029\u0085", "\"a\\tb\\L\\P\\N\""},
      {"\x01\x7f\u0080\u009f", "\"\\x01\\x7F\\x80\\x9F\""},
      {"\ufeffbom", "\"\\uFEFFbom\""},
      {"\xef\xbf\xbe", "\"\\uFFFE\""},
      {"q\"b\\\t", "\"q\\\"b\\\\\\t\""},
      {"\t\u00a0", "\"\\t\u00a0\""},
      {"a\r", "\"a\\r\""},
      {"a\u2028 b", "\"a\\L b\""},
      {"a \u2029b", "\"a \\Pb\""},
      // Texts with a line feed that cannot be literal blocks.
      {"a \nb", "\"a \\nb\""},
      {"a\nb ", "\"a\\nb \""},
      {"a\r\nb", "\"a\\r\\nb\""},
      {"a\n\x01", "\"a\\n\\x01\""},
      {"a\n\U0001F600", "\"a\\n\\U0001F600\""},
      // A block would add a line feed after a last U+2028 or U+2029.
      {"a\nb\u2028", "\"a\\nb\\L\""},
      {"\n\u2029", "\"\\n\\P\""},
      // Readers break a block's line at U+2028 and U+2029 too.
      {"a\nb\u2028c", "\"a\\nb\\Lc\""},
      {"a\u2028b\nc\u2029\n", "\"a\\Lb\\nc\\P\\n\""},
  };
  // SCOPED_TRACE tags any failure with its input, so one failing case among the many can be found;
  // every expected document ends in a single line feed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(yaml(json(c.in)), c.out + "\n");
  }
}

// Each text is checked three ways: ChooseYamlStyle must pick kLiteral, and the block must come out
// right both as the whole document and as the value of a key inside a list item, where its body
// sits two columns further in.
TEST(YamlTest, LiteralBlocks) {
  struct Case {
    std::string in;
    std::string top;    // as the whole document
    std::string inMap;  // as the value of key k in a map inside a list
  };
  // Chomping follows the trailing line feeds: none gives "|-", one gives "|", more than one gives
  // "|+" with the extra empty lines kept. The indentation indicator 2 appears when the text starts
  // with a line feed or its first line starts with a blank or tab, e.g. "\n" gives "|2+" and then
  // one empty line.
  const std::vector<Case> cases = {
      {"line1\nline2", "|-\n  line1\n  line2\n", "- k: |-\n    line1\n    line2\n"},
      {"line1\nline2\n", "|\n  line1\n  line2\n", "- k: |\n    line1\n    line2\n"},
      {"a\n\n", "|+\n  a\n\n", "- k: |+\n    a\n\n"},
      {"a\n\nb", "|-\n  a\n\n  b\n", "- k: |-\n    a\n\n    b\n"},
      {"\n", "|2+\n\n", "- k: |2+\n\n"},
      {"\nabc", "|2-\n\n  abc\n", "- k: |2-\n\n    abc\n"},
      {" a\nb\n", "|2\n   a\n  b\n", "- k: |2\n     a\n    b\n"},
      {"a\tb\nc", "|-\n  a\tb\n  c\n", "- k: |-\n    a\tb\n    c\n"},
      // A first line that begins with a tab shows no indentation: the indicator gives it.
      {"\tb\nc", "|2-\n  \tb\n  c\n", "- k: |2-\n    \tb\n    c\n"},
      {"\t\n", "|2\n  \t\n", "- k: |2\n    \t\n"},
      // Empty lines, then only blanks and tabs: still a block.
      {"\n\t\t\t", "|2-\n\n  \t\t\t\n", "- k: |2-\n\n    \t\t\t\n"},
      {"\n \t\n", "|2\n\n   \t\n", "- k: |2\n\n     \t\n"},
      {"\n\n\t\n\n", "|2+\n\n\n  \t\n\n", "- k: |2+\n\n\n    \t\n\n"},
      {"#!/bin/sh\necho 'hi: there'\n", "|\n  #!/bin/sh\n  echo 'hi: there'\n",
       "- k: |\n    #!/bin/sh\n    echo 'hi: there'\n"},
  };
  // Literal cases must also satisfy ChooseYamlStyle directly, so the style choice and the
  // emitter's output are checked to agree.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(ChooseYamlStyle(c.in), YamlStyle::kLiteral);
    EXPECT_EQ(yaml(json(c.in)), c.top);
    EXPECT_EQ(yaml(json::array({{{"k", c.in}}})), c.inMap);
  }
  // As an item, the block's lines stand two blanks right of the dash.
  EXPECT_EQ(yaml(json::array({"x\ny", json::array({"p\nq"})})),
            "- |-\n  x\n  y\n- - |-\n    p\n    q\n");
}

// The date grammar gives its parts as written: the reader of stack documents judges the
// offset and the fraction's length itself. The emitter quotes more than the grammar takes:
// every text of these forms, and those that YAML readers take for times besides.
TEST(YamlTest, DateParts) {
  // In parts the offset sign is stored as the character '+' or '-' and is 0 when there is no
  // offset or the zone is "Z": "...Z" gives 0, 0, 0 while "-05:30" gives '-', 5, 30. The fraction
  // is kept as the digits written, e.g. "250".
  struct Case {
    std::string text;
    std::optional<std::vector<int>> parts;  // y m d h m s, offset sign, hours, minutes
    std::string fraction;
  };
  // The rejected forms show the grammar's rules: a nonexistent day, a "T" time with no zone, "Z"
  // after a blank-separated time, a point with no digits, hour 24 and a one-digit offset hour all
  // give no date.
  const std::vector<Case> cases = {
      {"2024-1-2", std::vector<int>{2024, 1, 2, 0, 0, 0, 0, 0, 0}, ""},
      {"2024-01-02 3:04:05.250", std::vector<int>{2024, 1, 2, 3, 4, 5, 0, 0, 0}, "250"},
      {"2024-01-02T03:04:05Z", std::vector<int>{2024, 1, 2, 3, 4, 5, 0, 0, 0}, ""},
      {"2024-01-02t03:04:05.5-05:30", std::vector<int>{2024, 1, 2, 3, 4, 5, '-', 5, 30}, "5"},
      // An offset no zone has still has the form.
      {"2024-01-02T03:04:05+25:99", std::vector<int>{2024, 1, 2, 3, 4, 5, '+', 25, 99}, ""},
      {"2024-02-30", std::nullopt, ""},
      {"2024-01-02T03:04:05", std::nullopt, ""},   // a "T" time needs a zone
      {"2024-01-02 03:04:05Z", std::nullopt, ""},  // a blank time has none
      {"2024-01-02T03:04:05.Z", std::nullopt, ""},
      {"2024-01-02T24:00:00Z", std::nullopt, ""},
      {"2024-01-02T03:04:05+2:00", std::nullopt, ""},
  };
  // ASSERT_EQ stops the test when the date's presence differs from the case, so the parts are only
  // read when both sides agree a date is there.
  for (const Case& c : cases) {
    std::optional<YamlDate> d = ReadYamlDate(c.text);
    ASSERT_EQ(d.has_value(), c.parts.has_value()) << c.text;
    // Every text, parsed or not, must still count as non-text for the emitter, so dates the
    // grammar rejects such as "2024-02-30" are quoted as well.
    EXPECT_TRUE(YamlReadsAsNonText(c.text)) << c.text;
    if (!d) continue;
    std::vector<int> got = {d->year,   d->month,      d->day,        d->hour,        d->minute,
                            d->second, d->offsetSign, d->offsetHour, d->offsetMinute};
    EXPECT_EQ(got, *c.parts) << c.text;
    EXPECT_EQ(d->fraction, c.fraction) << c.text;
  }
}

// Expected forms: 999999 stays fixed but 1000000 becomes "1e+06", and 0.0001 stays fixed while
// 0.00001 becomes "1e-05". Exponents carry a sign and at least two digits. The mantissa keeps
// every digit needed, so 123456789 gives "1.23456789e+08", and -0.0 keeps its sign as "-0".
TEST(YamlTest, Numbers) {
  struct Case {
    double in;
    const char* out;
  };
  const Case cases[] = {
      {42, "42"},
      {-7, "-7"},
      {0, "0"},
      {-0.0, "-0"},
      {0.5, "0.5"},
      {999999, "999999"},
      {123456.7, "123456.7"},
      {0.0001, "0.0001"},
      {1000000, "1e+06"},
      {1000000000, "1e+09"},
      {123456789, "1.23456789e+08"},
      {0.00001, "1e-05"},
      {0.000001, "1e-06"},
      {0.000123, "0.000123"},
      {0.0000123, "1.23e-05"},
      {1099511627776.0, "1.099511627776e+12"},
      {1e100, "1e+100"},
      {1.5e-300, "1.5e-300"},
      {-2.5e6, "-2.5e+06"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    EXPECT_EQ(yaml(json(c.in)), std::string(c.out) + "\n");
  }
  // Integers of the tree are written as the doubles they become.
  EXPECT_EQ(yaml(json(1000000000)), "1e+09\n");
  // The typed path formats an int64_t the same way as a tree double: 999999 stays fixed and
  // 1000000000 becomes "1e+09".
  EXPECT_EQ(yamlOf(int64_t{999999}), "999999\n");
  EXPECT_EQ(yamlOf(int64_t{1000000000}), "1e+09\n");
  // A 32-bit member keeps its shortest single-precision value.
  EXPECT_EQ(yamlOf(0.3f), "0.3\n");
  // A double gets the same exponent form here as in the tree tests.
  EXPECT_EQ(yamlOf(0.000001), "1e-06\n");
}

// Empty lists and maps are written inline as "[]" and "{}", and null and booleans as their
// lowercase words, each as a one-line document.
TEST(YamlTest, ScalarsAndEmptyDocuments) {
  EXPECT_EQ(yaml(json::array()), "[]\n");
  EXPECT_EQ(yaml(json::object()), "{}\n");
  EXPECT_EQ(yaml(json(nullptr)), "null\n");
  EXPECT_EQ(yaml(json(true)), "true\n");
  EXPECT_EQ(yaml(json(false)), "false\n");
}

// The output is sorted by key. A large integer takes exponent form, and texts that would read as a
// time, a number or a special word are double-quoted, as are the keys "y", "yes" and "<<". The
// multi-line "desc" becomes a literal block. Lists under a key are indented two columns, and an
// inner list starts on its parent's dash line, as in "- - 1".
TEST(YamlTest, ServerLikeDocument) {
  json tree = json::parse(R"({
    "id": 42, "name": "web-1", "labels": {}, "volumes": [],
    "public_net": {"ipv4": {"ip": "1.2.3.4", "blocked": false}},
    "private_net": [{"ip": "10.0.0.2", "alias_ips": []}],
    "created": "2024-01-02T03:04:05Z", "price": "0.0050", "memory": 0.5,
    "ids": [[1, 2], [3]], "desc": "a\nb", "image": null, "big": 1000000000,
    "env": {"yes": "on", "y": "null", "<<": {"<<": "<<"}}
  })");
  EXPECT_EQ(yaml(tree),
            "big: 1e+09\n"
            "created: \"2024-01-02T03:04:05Z\"\n"
            "desc: |-\n"
            "  a\n"
            "  b\n"
            "env:\n"
            "  \"<<\":\n"
            "    \"<<\": \"<<\"\n"
            "  \"y\": \"null\"\n"
            "  \"yes\": \"on\"\n"
            "id: 42\n"
            "ids:\n"
            "  - - 1\n"
            "    - 2\n"
            "  - - 3\n"
            "image: null\n"
            "labels: {}\n"
            "memory: 0.5\n"
            "name: web-1\n"
            "price: \"0.0050\"\n"
            "private_net:\n"
            "  - alias_ips: []\n"
            "    ip: 10.0.0.2\n"
            "public_net:\n"
            "  ipv4:\n"
            "    blocked: false\n"
            "    ip: 1.2.3.4\n"
            "volumes: []\n");
}

// A list inside a list starts on the outer dash's line, so each nesting level adds "- " and later
// items line up under their own dash. Empty containers stay inline.
TEST(YamlTest, ListsOfListsAndMaps) {
  EXPECT_EQ(yaml(json::parse(R"([["a","b"],[],[["x"]],{}])")),
            "- - a\n"
            "  - b\n"
            "- []\n"
            "- - - x\n"
            "- {}\n");
  EXPECT_EQ(yaml(json::parse(R"([{"a":1,"b":[1,2],"c":{"d":"e"}},{"x":[{"y":1,"z":2}]}])")),
            "- a: 1\n"
            "  b:\n"
            "    - 1\n"
            "    - 2\n"
            "  c:\n"
            "    d: e\n"
            "- x:\n"
            "    - \"y\": 1\n"
            "      z: 2\n");
  // A map inside a list inside a list starts on the dash line, and its later keys line up under
  // the first key, four columns in.
  EXPECT_EQ(yaml(json::parse(R"([[{"a":1,"b":2}]])")), "- - a: 1\n    b: 2\n");
}

// Keys take the same styles as values and are ordered by their own text, not their quoted form.
// The tab in "a\tb" sorts before the ':' of "a: b", which gives the order shown.
TEST(YamlTest, KeysTakeTextStyles) {
  EXPECT_EQ(yaml(json::parse(R"({"":1,"a: b":2,"true":3," x":4,"a\tb":5})")),
            "\"\": 1\n"
            "' x': 4\n"
            "\"a\\tb\": 5\n"
            "'a: b': 2\n"
            "\"true\": 3\n");
}

// A 128-character key stays implicit. At 129 characters it is written after "? ", with its value
// after ": " on the next line.
TEST(YamlTest, ExplicitKeys) {
  std::string k128(128, 'k');
  std::string k129(129, 'k');
  EXPECT_EQ(yaml(json{{k128, 1}}), k128 + ": 1\n");
  EXPECT_EQ(yaml(json{{k129, 1}}), "? " + k129 + "\n: 1\n");
  // Nested under "m", the "?" and ":" lines indent with their map, and a map value starts on the
  // ":" line with its later keys aligned under its first.
  EXPECT_EQ(yaml(json{{"m", {{k129, {{"a", 1}, {"b", 2}}}}}}),
            "m:\n  ? " + k129 + "\n  : a: 1\n    b: 2\n");
  // A key that becomes a literal block, or one holding U+2028, also takes the explicit form. A
  // list value starts on the ":" line.
  EXPECT_EQ(yaml(json{{"a\nb", json::array({1, 2})}}), "? |-\n  a\n  b\n: - 1\n  - 2\n");
  EXPECT_EQ(yaml(json{{"a\u2028b", json::object()}}), "? 'a\u2028b'\n: {}\n");
}

// Each case lists keys in the order YamlKeyLess must give. Digit runs compare by value ("a2"
// before "a10", "v1.9" before "v1.10"), and with equal values fewer leading zeros come first ("a1"
// before "a01"). Other cases follow byte order ("B" before "a", "a_b" before "ab"), except that
// "1a" must come before both "1." and "1_".
TEST(YamlTest, KeyOrder) {
  struct Case {
    std::vector<std::string> sorted;
  };
  const std::vector<Case> cases = {
      {{"cpu", "disk.0.bandwidth.read", "disk.0.iops.read"}},
      {{"a2", "a10"}},
      {{"b", "b1", "b2", "b10"}},
      {{"a1", "a01"}},
      {{"x15", "x100"}},
      {{"a_b", "ab"}},
      {{"_x", "a"}},
      {{".a", "1"}},
      {{"1a", "1."}},
      {{"1a", "1_"}},
      {{"B", "a"}},
      {{"z", "\u00e9"}},
      {{"id", "ids", "image"}},
      {{"private_net", "public_net"}},
      {{"v1.9", "v1.10", "v2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sorted.front() + " .. " + c.sorted.back());
    // Checks each neighbouring pair in both directions, so the comparison must be strict, not just
    // consistent in one direction.
    for (std::size_t i = 0; i + 1 < c.sorted.size(); ++i) {
      EXPECT_TRUE(YamlKeyLess(c.sorted[i], c.sorted[i + 1])) << c.sorted[i];
      EXPECT_FALSE(YamlKeyLess(c.sorted[i + 1], c.sorted[i])) << c.sorted[i];
    }
    // A key is never less than itself, which std::sort-style use of the comparison requires.
    EXPECT_FALSE(YamlKeyLess(c.sorted[0], c.sorted[0]));
    json m = json::object();
    // nlohmann::json keeps object keys in byte order whatever the insertion order, so matching the
    // wanted text shows that the emitter sorts with YamlKeyLess: byte order would put "a10" before
    // "a2".
    std::vector<std::string> shuffled(c.sorted.rbegin(), c.sorted.rend());
    std::string want;
    for (const auto& k : shuffled) m[k] = 1;
    for (const auto& k : c.sorted) want += k + ": 1\n";
    std::string got = yaml(m);
    // Only keys that are plain compare directly; the rest are checked above.
    if (std::all_of(c.sorted.begin(), c.sorted.end(),
                    [](const std::string& k) { return ChooseYamlStyle(k) == YamlStyle::kPlain; })) {
      EXPECT_EQ(got, want);
    }
  }
}

// A record in the shape of the API models.
struct Price {
  // Kept as text, so a price such as "0.0050" keeps its trailing zeros and is quoted in YAML.
  std::string gross;
  // Writes the record as one object, with its single member between BeginObject and EndObject.
  void Encode(Encoder& e) const {
    e.BeginObject();
    RequiredMember(e, "gross", gross);
    e.EndObject();
  }
};

// ServerType uses the three member kinds. Through OptionalMember an unset description is left out
// entirely; through RequiredMember an unset labels is written as null; through NullableMember an
// unset price is written as null, as the tests on a default record show.
struct ServerType {
  std::optional<std::string> description;
  int64_t id = 0;
  std::optional<std::map<std::string, std::string>> labels;
  // A float, so FloatsAcrossFormats can check that single-precision values read the same in both
  // formats.
  float memory = 0;
  std::optional<Price> price;
  void Encode(Encoder& e) const {
    e.BeginObject();
    OptionalMember(e, "description", description);
    RequiredMember(e, "id", id);
    RequiredMember(e, "labels", labels);
    RequiredMember(e, "memory", memory);
    NullableMember(e, "price", price);
    e.EndObject();
  }
};

// In JSON the id keeps every digit and the labels are in byte order. In YAML the id takes exponent
// form, "a2" comes before "a10", and the value "yes" is quoted.
TEST(StructuredTest, RecordsInBothFormats) {
  ServerType t;
  t.id = 1000000000;
  t.memory = 0.5f;
  t.labels = std::map<std::string, std::string>{{"a10", "yes"}, {"a2", "x"}};
  t.price = Price{"0.0050"};
  base::StringWriter w;
  ASSERT_FALSE(Structured(w, OutputFormat::kJSON, t));
  EXPECT_EQ(w.str(),
            "{\n"
            "  \"id\": 1000000000,\n"
            "  \"labels\": {\n"
            "    \"a10\": \"yes\",\n"
            "    \"a2\": \"x\"\n"
            "  },\n"
            "  \"memory\": 0.5,\n"
            "  \"price\": {\n"
            "    \"gross\": \"0.0050\"\n"
            "  }\n"
            "}\n");
  w.clear();
  ASSERT_FALSE(Structured(w, OutputFormat::kYAML, t));
  EXPECT_EQ(w.str(),
            "id: 1e+09\n"
            "labels:\n"
            "  a2: x\n"
            "  a10: \"yes\"\n"
            "memory: 0.5\n"
            "price:\n"
            "  gross: \"0.0050\"\n");
  // A default record has no description line, writes the unset labels and price as null, and
  // writes the zero id and memory as "0".
  ServerType unset;
  w.clear();
  ASSERT_FALSE(Structured(w, OutputFormat::kYAML, unset));
  EXPECT_EQ(w.str(), "id: 0\nlabels: null\nmemory: 0\nprice: null\n");
  // Any other word gives JSON.
  w.clear();
  // kTable falls through to JSON, so an empty list is written as "[]".
  ASSERT_FALSE(Structured(w, OutputFormat::kTable, std::vector<ServerType>{}));
  EXPECT_EQ(w.str(), "[]\n");
  w.clear();
  ASSERT_FALSE(Structured(w, OutputFormat::kYAML, std::vector<ServerType>{}));
  EXPECT_EQ(w.str(), "[]\n");
}

// An absent optional map is written as null and a present empty one as "{}", in both formats.
TEST(StructuredTest, EmptyAndAbsentLabels) {
  using Labels = std::optional<std::map<std::string, std::string>>;
  base::StringWriter w;
  ASSERT_FALSE(
      Structured(w, OutputFormat::kJSON, std::map<std::string, Labels>{{"labels", Labels{}}}));
  EXPECT_EQ(w.str(), "{\n  \"labels\": null\n}\n");
  w.clear();
  ASSERT_FALSE(
      Structured(w, OutputFormat::kYAML, std::map<std::string, Labels>{{"labels", Labels{}}}));
  EXPECT_EQ(w.str(), "labels: null\n");
  Labels empty{std::map<std::string, std::string>{}};
  w.clear();
  ASSERT_FALSE(
      Structured(w, OutputFormat::kJSON, std::map<std::string, Labels>{{"labels", empty}}));
  EXPECT_EQ(w.str(), "{\n  \"labels\": {}\n}\n");
  w.clear();
  ASSERT_FALSE(
      Structured(w, OutputFormat::kYAML, std::map<std::string, Labels>{{"labels", empty}}));
  EXPECT_EQ(w.str(), "labels: {}\n");
}

TEST(StructuredTest, TextsAcrossFormats) {
  std::vector<std::string> v = {"<a&b>", "x\u2028y\t", "\xff", "yes"};
  base::StringWriter w;
  ASSERT_FALSE(Structured(w, OutputFormat::kJSON, v));
  EXPECT_EQ(w.str(), "[\n  \"<a&b>\",\n  \"x\\u2028y\\t\",\n  \"\uFFFD\",\n  \"yes\"\n]\n");
  w.clear();
  ASSERT_FALSE(Structured(w, OutputFormat::kYAML, v));
  EXPECT_EQ(w.str(), "- <a&b>\n- \"x\\Ly\\t\"\n- \uFFFD\n- \"yes\"\n");
}

// A 32-bit member carries in YAML the value that its JSON text carries: a whole float with
// more digits than its shortest form is the shortest form's number, not every digit of it.
TEST(StructuredTest, FloatsAcrossFormats) {
  // JSON writes the float's shortest digits padded out to a whole number, and YAML gives the same
  // digits in exponent form. For example, 16777217.0f is stored as 16777216, giving "16777216" and
  // "1.6777216e+07".
  struct Case {
    float in;
    const char* json;
    const char* yaml;
  };
  const Case cases[] = {
      {4294967297.0f, "4294967300", "4.2949673e+09"},
      {123456789.0f, "123456790", "1.2345679e+08"},
      {16777217.0f, "16777216", "1.6777216e+07"},
      {1e10f, "10000000000", "1e+10"},
      {-3e9f, "-3000000000", "-3e+09"},
      {123456.0f, "123456", "123456"},
      {0.1f, "0.1", "0.1"},
      {1.5e-7f, "1.5e-7", "1.5e-07"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    ServerType t;
    t.memory = c.in;
    base::StringWriter w;
    ASSERT_FALSE(Structured(w, OutputFormat::kJSON, t));
    EXPECT_EQ(w.str(), std::string("{\n  \"id\": 0,\n  \"labels\": null,\n  \"memory\": ") +
                           c.json + ",\n  \"price\": null\n}\n");
    w.clear();
    ASSERT_FALSE(Structured(w, OutputFormat::kYAML, t));
    EXPECT_EQ(w.str(), std::string("id: 0\nlabels: null\nmemory: ") + c.yaml + "\nprice: null\n");
  }
}

// The time keeps its fraction and offset as parsed. YAML double-quotes it because the text has the
// timestamp form.
TEST(StructuredTest, TimesAcrossFormats) {
  auto t = base::Time::Parse("2024-05-06T07:08:09.5+02:00");
  ASSERT_OK(t);
  base::StringWriter w;
  ASSERT_FALSE(
      Structured(w, OutputFormat::kJSON, std::map<std::string, base::Time>{{"created", *t}}));
  EXPECT_EQ(w.str(), "{\n  \"created\": \"2024-05-06T07:08:09.5+02:00\"\n}\n");
  w.clear();
  ASSERT_FALSE(
      Structured(w, OutputFormat::kYAML, std::map<std::string, base::Time>{{"created", *t}}));
  EXPECT_EQ(w.str(), "created: \"2024-05-06T07:08:09.5+02:00\"\n");
}

// A NaN fails with the JSON encoder's message and the writer stays empty, so values are checked
// before any output begins. A time past the four-digit years fails in both formats and also writes
// nothing.
TEST(StructuredTest, FailuresWriteNothing) {
  base::StringWriter w;
  base::Error err = Structured(w, OutputFormat::kYAML, std::vector<double>{1, std::nan("")});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "json: unsupported value: NaN");
  EXPECT_EQ(w.str(), "");
  base::Time far = base::Time::FromUnix(253402300800);  // 10000-01-01
  EXPECT_TRUE(Structured(w, OutputFormat::kYAML, far));
  EXPECT_TRUE(Structured(w, OutputFormat::kJSON, far));
  EXPECT_EQ(w.str(), "");
}

// YAML sorts "a" before "b" and writes 1 and 2.5 as given. JSON pretty-prints with two-space
// indentation.
TEST(StructuredTest, FreeFormValues) {
  json v = json::parse(R"({"b":[1,2.5,{"c":null}],"a":"x"})");
  base::StringWriter w;
  ASSERT_FALSE(Structured(w, OutputFormat::kYAML, v));
  EXPECT_EQ(w.str(), "a: x\nb:\n  - 1\n  - 2.5\n  - c: null\n");
  w.clear();
  ASSERT_FALSE(Structured(w, OutputFormat::kJSON, v));
  EXPECT_EQ(w.str(),
            "{\n  \"a\": \"x\",\n  \"b\": [\n    1,\n    2.5,\n    {\n      \"c\": null\n    }\n"
            "  ]\n}\n");
}

// Both encoders take a free-form value through the same walk: every kind of value, in the
// value's key order, with the text forms each format gives it.
TEST(StructuredTest, FreeFormValuesOfEveryKind) {
  // The value holds every json kind: nested objects and lists, booleans, null, the largest uint64,
  // a double, binary data, and invalid UTF-8 in both a text and a key.
  json v = json::object();
  v["obj"] = json::parse(R"({"z":[true,false,null],"a":{"k\u00e9":-3}})");
  v["big"] = std::numeric_limits<uint64_t>::max();
  v["float"] = 0.1;
  v["text"] =
      "a\xff"
      "b";
  v["k\xfe"] = 1;
  v["bytes"] = json::binary({1, 255});
  base::StringWriter w;
  ASSERT_FALSE(Structured(w, OutputFormat::kJSON, v));
  // JSON writes the largest uint64 in full, binary data as a list of byte values, and U+FFFD in
  // place of each invalid byte.
  EXPECT_EQ(w.str(),
            "{\n  \"big\": 18446744073709551615,\n  \"bytes\": [\n    1,\n    255\n  ],\n"
            "  \"float\": 0.1,\n  \"k\uFFFD\": 1,\n  \"obj\": {\n    \"a\": {\n"
            "      \"k\u00e9\": -3\n    },\n    \"z\": [\n      true,\n      false,\n"
            "      null\n    ]\n  },\n  \"text\": \"a\uFFFDb\"\n}\n");
  // ToTree makes every number a double (-3 becomes -3.0, and the largest uint64 becomes
  // 18446744073709551615.0), turns binary data into a list of doubles, and replaces invalid bytes
  // with U+FFFD in texts and keys.
  auto tree = ToTree(v);
  ASSERT_OK(tree);
  json want = json::object();
  want["obj"] = json::parse(R"({"z":[true,false,null],"a":{"k\u00e9":-3.0}})");
  want["big"] = 18446744073709551615.0;
  want["float"] = 0.1;
  want["text"] = "a\uFFFDb";
  want["k\uFFFD"] = 1.0;
  want["bytes"] = json::array({1.0, 255.0});
  EXPECT_EQ(*tree, want);
  // nlohmann::json compares integers and doubles by value, so the equality above cannot show the
  // type; this checks that the big number really became a double.
  EXPECT_TRUE((*tree)["big"].is_number_float());
  // A number that is not finite, deep inside, fails both before anything is written.
  w.clear();
  // The NaN is three levels deep, yet both formats fail with the same message and the writer is
  // still empty after both calls.
  json bad = json::parse(R"({"a":[{"b":1}]})");
  bad["a"][0]["b"] = std::nan("");
  EXPECT_EQ(Structured(w, OutputFormat::kJSON, bad).Message(), "json: unsupported value: NaN");
  EXPECT_EQ(Structured(w, OutputFormat::kYAML, bad).Message(), "json: unsupported value: NaN");
  EXPECT_EQ(w.str(), "");
}

}  // namespace
}  // namespace vyr::output
