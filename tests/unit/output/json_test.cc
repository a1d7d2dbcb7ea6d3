#include "vyr/output/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "output/held_text.h"
#include "support/result.h"
#include "support/trick.h"
#include "vyr/base/io.h"
#include "vyr/base/time.h"
#include "vyr/base/word.h"
#include "vyr/output/held_list.h"

namespace vyr::output {
namespace {

std::string indented(const auto& v) {
  JsonEncoder e(JsonOptions::Indented());
  EncodeValue(e, v);
  EXPECT_FALSE(e.Err()) << e.Err().Message();
  return e.Take();
}

std::string compact(const auto& v) {
  JsonEncoder e(JsonOptions::Compact());
  EncodeValue(e, v);
  EXPECT_FALSE(e.Err()) << e.Err().Message();
  return e.Take();
}

TEST(JsonEncoderTest, Layout) {
  JsonEncoder e(JsonOptions::Indented());
  e.BeginObject();
  e.Key("a");
  e.Int(1);
  e.Key("b");
  e.BeginArray();
  e.Bool(true);
  e.Null();
  e.BeginObject();
  e.Key("x");
  e.String("y");
  e.EndObject();
  e.EndArray();
  e.Key("c");
  e.BeginObject();
  e.EndObject();
  e.Key("d");
  e.BeginArray();
  e.EndArray();
  e.EndObject();
  EXPECT_EQ(e.str(),
            "{\n"
            "  \"a\": 1,\n"
            "  \"b\": [\n"
            "    true,\n"
            "    null,\n"
            "    {\n"
            "      \"x\": \"y\"\n"
            "    }\n"
            "  ],\n"
            "  \"c\": {},\n"
            "  \"d\": []\n"
            "}");
}

TEST(JsonEncoderTest, CompactLayout) {
  nlohmann::json v = {{"a", 1},
                      {"b", {true, nullptr}},
                      {"c", nlohmann::json::object()},
                      {"d", nlohmann::json::array()}};
  EXPECT_EQ(compact(v), R"({"a":1,"b":[true,null],"c":{},"d":[]})");
}

TEST(JsonEncoderTest, TopLevelScalarsAndEmptyContainers) {
  EXPECT_EQ(indented(std::vector<int>{}), "[]");
  EXPECT_EQ(indented(std::map<std::string, int>{}), "{}");
  EXPECT_EQ(indented(std::string("x")), "\"x\"");
  EXPECT_EQ(indented(std::optional<int>{}), "null");
  EXPECT_EQ(indented(std::vector<std::vector<int>>{{}, {1}}), "[\n  [],\n  [\n    1\n  ]\n]");
}

TEST(JsonEncoderTest, StringEscapes) {
  struct Case {
    std::string in;
    std::string indentedOut;  // printed output: HTML characters as they are
    std::string compactOut;   // request bodies: HTML characters escaped
  };
  const std::vector<Case> cases = {
      {"plain", "\"plain\"", "\"plain\""},
      {"q\"b\\", "\"q\\\"b\\\\\"", "\"q\\\"b\\\\\""},
      {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\"", "\"\\b\\f\\n\\r\\t\""},
      {std::string("\x00\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\"", "\"\\u0000\\u0001\\u001f\""},
      {"\x0b\x1b", "\"\\u000b\\u001b\"", "\"\\u000b\\u001b\""},
      {"\x7f", "\"\x7f\"", "\"\x7f\""},
      {"<a & b>", "\"<a & b>\"", "\"\\u003ca \\u0026 b\\u003e\""},
      {"line\u2028para\u2029", "\"line\\u2028para\\u2029\"", "\"line\\u2028para\\u2029\""},
      {"caf\u00e9 \u2026 \U0001F600", "\"caf\u00e9 \u2026 \U0001F600\"",
       "\"caf\u00e9 \u2026 \U0001F600\""},
      {"\u00a0\ufeff", "\"\u00a0\ufeff\"", "\"\u00a0\ufeff\""},
      // One U+FFFD per byte that is not part of a valid sequence.
      {"a\xff"
       "b",
       "\"a\uFFFD"
       "b\"",
       "\"a\uFFFD"
       "b\""},
      {"\xe2\x82", "\"\uFFFD\uFFFD\"", "\"\uFFFD\uFFFD\""},
      {"\xc0\x80", "\"\uFFFD\uFFFD\"", "\"\uFFFD\uFFFD\""},
      {"\xed\xa0\x80", "\"\uFFFD\uFFFD\uFFFD\"", "\"\uFFFD\uFFFD\uFFFD\""},
      {"\xf4\x90\x80\x80", "\"\uFFFD\uFFFD\uFFFD\uFFFD\"", "\"\uFFFD\uFFFD\uFFFD\uFFFD\""},
      {"\xe2\x28\xa1", "\"\uFFFD(\uFFFD\"", "\"\uFFFD(\uFFFD\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(indented(c.in), c.indentedOut);
    EXPECT_EQ(compact(c.in), c.compactOut);
  }
}

TEST(JsonEncoderTest, KeysAreEscapedLikeTexts) {
  JsonEncoder e(JsonOptions::Compact());
  e.BeginObject();
  e.Key("a<\n\xff");
  e.Int(1);
  e.EndObject();
  EXPECT_EQ(e.str(), "{\"a\\u003c\\n\uFFFD\":1}");
}

TEST(JsonEncoderTest, DoubleForms) {
  struct Case {
    double in;
    const char* out;
  };
  const Case cases[] = {
      {0, "0"},
      {-0.0, "-0"},
      {1, "1"},
      {-42, "-42"},
      {0.5, "0.5"},
      {0.1, "0.1"},
      {0.3, "0.3"},
      {1.0 / 3, "0.3333333333333333"},
      {123456.7, "123456.7"},
      {1000000, "1000000"},
      {1099511627776.0, "1099511627776"},
      {1e20, "100000000000000000000"},
      {123456789012345680000.0, "123456789012345680000"},
      {1e21, "1e+21"},
      {-1e21, "-1e+21"},
      {1.5e300, "1.5e+300"},
      {0.000001, "0.000001"},
      {0.00001, "0.00001"},
      {0.0000015, "0.0000015"},
      {9.99e-7, "9.99e-7"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {1e-10, "1e-10"},
      {1.2345e-300, "1.2345e-300"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    EXPECT_EQ(indented(c.in), c.out);
  }
}

TEST(JsonEncoderTest, FloatFormsAtSinglePrecision) {
  struct Case {
    float in;
    const char* out;
  };
  const Case cases[] = {
      {0.3f, "0.3"},   {0.5f, "0.5"},       {1.1f, "1.1"},    {16777217.0f, "16777216"},
      {1e-7f, "1e-7"}, {1e-6f, "0.000001"}, {1e21f, "1e+21"}, {3.4028235e38f, "3.4028235e+38"},
      {-0.0f, "-0"},   {2048.5f, "2048.5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    EXPECT_EQ(indented(c.in), c.out);
  }
}

TEST(JsonEncoderTest, Integers) {
  EXPECT_EQ(indented(int64_t{1000000000}), "1000000000");
  EXPECT_EQ(indented(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(indented(std::numeric_limits<int64_t>::max()), "9223372036854775807");
  EXPECT_EQ(compact(nlohmann::json(uint64_t{18446744073709551615u})), "18446744073709551615");
}

TEST(JsonEncoderTest, NonFiniteNumbersFail) {
  const std::pair<double, const char*> cases[] = {
      {std::nan(""), "json: unsupported value: NaN"},
      {std::numeric_limits<double>::infinity(), "json: unsupported value: +Inf"},
      {-std::numeric_limits<double>::infinity(), "json: unsupported value: -Inf"},
  };
  for (const auto& [v, msg] : cases) {
    SCOPED_TRACE(msg);
    base::StringWriter w;
    base::Error err = JSON(w, std::vector<double>{1, v});
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Message(), msg);
    EXPECT_EQ(w.str(), "");
    JsonEncoder e;
    e.Float(static_cast<float>(v));
    EXPECT_EQ(e.Err().Message(), msg);
  }
}

TEST(JsonEncoderTest, Times) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"2024-01-02T03:04:05Z", "\"2024-01-02T03:04:05Z\""},
      {"2024-01-02T03:04:05.000Z", "\"2024-01-02T03:04:05Z\""},
      {"2024-01-02T03:04:05.5+02:00", "\"2024-01-02T03:04:05.5+02:00\""},
      {"2024-01-02T03:04:05.123456789-05:30", "\"2024-01-02T03:04:05.123456789-05:30\""},
      {"2024-01-02T03:04:05+00:00", "\"2024-01-02T03:04:05Z\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto t = base::Time::Parse(c.in);
    ASSERT_OK(t);
    EXPECT_EQ(indented(*t), c.out);
  }
  EXPECT_EQ(indented(base::Time()), "\"0001-01-01T00:00:00Z\"");
}

TEST(JsonEncoderTest, TimeOutsideYearRangeFails) {
  auto t = base::Time::Parse("9999-12-31T23:00:00Z");
  ASSERT_OK(t);
  base::StringWriter w;
  EXPECT_FALSE(JSON(w, *t));
  base::Time later = t->Add(std::chrono::hours(2));
  base::Error err = JSON(w, std::vector<base::Time>{later});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "time: year outside of range [0,9999]");
  // The failure also holds at the time's own offset: the year counts where it is shown.
  base::Time east = base::Time::FromUnix(t->Unix(), 0, 3 * 3600);
  EXPECT_TRUE(JSON(w, east));
}

TEST(JsonEncoderTest, FreeFormMapsSortByteWise) {
  nlohmann::json v = nlohmann::json::parse(R"({"b":1,"a":{"z":true,"Z":null},"B":2,"é":3})");
  EXPECT_EQ(compact(v), "{\"B\":2,\"a\":{\"Z\":null,\"z\":true},\"b\":1,\"\u00e9\":3}");
  EXPECT_EQ(compact(nlohmann::json::parse("[1.5,-3,1e300,0.00001]")), "[1.5,-3,1e+300,0.00001]");
}

// A small record of each presence class, as the API models declare them.
struct Image {
  int64_t id = 0;
  void Encode(Encoder& e) const {
    e.BeginObject();
    RequiredMember(e, "id", id);
    e.EndObject();
  }
};

struct Record {
  std::optional<std::string> description;                    // optional
  std::optional<std::vector<int64_t>> ids;                   // required list
  std::optional<Image> image;                                // nullable
  std::optional<std::map<std::string, std::string>> labels;  // required map
  float memory = 0;                                          // required, 32-bit
  std::string name;                                          // required
  std::optional<bool> protect;                               // optional
  void Encode(Encoder& e) const {
    e.BeginObject();
    OptionalMember(e, "description", description);
    RequiredMember(e, "ids", ids);
    NullableMember(e, "image", image);
    RequiredMember(e, "labels", labels);
    RequiredMember(e, "memory", memory);
    RequiredMember(e, "name", name);
    OptionalMember(e, "protect", protect);
    e.EndObject();
  }
};

TEST(JsonEncoderTest, RecordPresence) {
  Record unset;
  EXPECT_EQ(indented(unset),
            "{\n"
            "  \"ids\": null,\n"
            "  \"image\": null,\n"
            "  \"labels\": null,\n"
            "  \"memory\": 0,\n"
            "  \"name\": \"\"\n"
            "}");
  Record empty;
  empty.ids.emplace();
  empty.labels.emplace();
  empty.protect = false;
  empty.description = "";
  EXPECT_EQ(
      compact(empty),
      R"({"description":"","ids":[],"image":null,"labels":{},"memory":0,"name":"","protect":false})");
  Record full;
  full.ids = std::vector<int64_t>{3, 17};
  full.image = Image{42};
  full.labels = std::map<std::string, std::string>{{"env", "prod"}, {"app", "web"}};
  full.memory = 0.3f;
  full.name = "web-1";
  EXPECT_EQ(indented(full),
            "{\n"
            "  \"ids\": [\n"
            "    3,\n"
            "    17\n"
            "  ],\n"
            "  \"image\": {\n"
            "    \"id\": 42\n"
            "  },\n"
            "  \"labels\": {\n"
            "    \"app\": \"web\",\n"
            "    \"env\": \"prod\"\n"
            "  },\n"
            "  \"memory\": 0.3,\n"
            "  \"name\": \"web-1\"\n"
            "}");
}

TEST(JsonTest, WritesDocumentAndLineBreak) {
  base::StringWriter w;
  ASSERT_FALSE(JSON(w, std::vector<Image>{}));
  EXPECT_EQ(w.str(), "[]\n");
  w.clear();
  ASSERT_FALSE(JSON(w, std::vector<Image>{{1}, {1000000000}}));
  EXPECT_EQ(w.str(), "[\n  {\n    \"id\": 1\n  },\n  {\n    \"id\": 1000000000\n  }\n]\n");
}

class FailingWriter : public base::Writer {
 public:
  base::Error Write(std::string_view) override { return base::NewError("write: no space left"); }
};

TEST(JsonTest, WriteFailureIsReturned) {
  FailingWriter w;
  EXPECT_EQ(JSON(w, 1).Message(), "write: no space left");
}

class CountingWriter : public base::Writer {
 public:
  base::Error Write(std::string_view data) override {
    text.append(data);
    ++writes;
    return {};
  }
  std::string text;
  int writes = 0;
};

TEST(JsonTest, LongDocumentsComeOutWhole) {
  std::vector<std::map<std::string, std::string>> rows(5000,
                                                       {{"name", "web-\u00e9"}, {"ip", "<1>"}});
  std::string one = "  {\n    \"ip\": \"<1>\",\n    \"name\": \"web-\u00e9\"\n  }";
  std::string want = "[\n";
  for (std::size_t i = 0; i < rows.size(); ++i) want += (i ? ",\n" : "") + one;
  want += "\n]";
  CountingWriter w;
  ASSERT_FALSE(JSON(w, rows));
  EXPECT_EQ(w.text, want + "\n");
  EXPECT_GT(w.writes, 1);
  JsonEncoder e(JsonOptions::Indented());
  EncodeValue(e, rows);
  EXPECT_EQ(e.str(), want);
  EXPECT_EQ(e.Take(), want);
}

TEST(JsonTest, LongDocumentThatCannotBeEncodedWritesNothing) {
  // The text of a long document goes out while it is made; a failure at its very end must
  // still leave nothing written.
  std::vector<std::optional<double>> v(100000, 1.5);
  v.push_back(std::numeric_limits<double>::infinity());
  CountingWriter w;
  EXPECT_EQ(JSON(w, v).Message(), "json: unsupported value: +Inf");
  EXPECT_EQ(w.writes, 0);
  v.back() = std::nullopt;
  ASSERT_FALSE(JSON(w, v));
  EXPECT_GT(w.writes, 1);
  EXPECT_EQ(w.text.size(), 1 + 100000 * 7 + 7 + 3);
  EXPECT_EQ(w.text.substr(w.text.size() - 16), "  1.5,\n  null\n]\n");
}

class FailsAfterFirstWriter : public base::Writer {
 public:
  base::Error Write(std::string_view data) override {
    if (++writes > 1) return base::NewError("write: broken pipe");
    text.append(data);
    return {};
  }
  std::string text;
  int writes = 0;
};

TEST(JsonTest, WriteFailureInALongDocumentStopsTheWriting) {
  std::vector<int64_t> v(100000, 7);
  FailsAfterFirstWriter w;
  EXPECT_EQ(JSON(w, v).Message(), "write: broken pipe");
  EXPECT_EQ(w.writes, 2);
  EXPECT_EQ(w.text.substr(0, 8), "[\n  7,\n ");
}

// A compact text indented on its way out is the indented encoder's text, however the pieces
// of the compact text fall: inside a string, between a backslash and what it escapes,
// between a bracket and its closing one. The indenter looks at 64 bytes at a time (in four
// loads of sixteen), so the documents built in the loop below also put each of those at every
// place of such a block: a block or a piece ending in a backslash, in a bracket before its
// closing one, strings running over several blocks.
// The documents of the indenter's tests below.
std::vector<nlohmann::json> indenterDocuments() {
  std::vector<nlohmann::json> docs = {
      nlohmann::json::array(),
      nlohmann::json::object(),
      nlohmann::json::array({nlohmann::json::array(), nlohmann::json::object(), 1}),
      {{"a", 1}, {"b", {true, nullptr, -2.5}}, {"c", nlohmann::json::object()}, {"d", "x"}},
      {{"q\"uo:te", "a\"b"}, {"back\\", "\\"}, {"end", "x\\\""}, {"s", "\\\\\""}},
      {{"structure", "{[,:]} \"{\" ,"}, {"u", "\u00e9\u2028<&>\n\t"}, {"z", ""}},
      {{"deep", {{{{"a", {{{"b", nlohmann::json::array({nlohmann::json::object()})}}}}}}}}},
      "a plain \"string\"",
      12345,
  };
  for (std::size_t k = 0; k < 70; ++k) {
    std::string pad(k, 'x');
    docs.push_back({pad + "\\\"{[,:]}\\",
                    nlohmann::json::object(),
                    nlohmann::json::array(),
                    {{pad, nlohmann::json::array({nlohmann::json::object()})}},
                    7,
                    pad});
    docs.push_back({{"k" + pad, {{"\\" + pad + "\\", "\"" + pad + "\\\""}}}, {"n", k}});
  }
  return docs;
}

TEST(JsonIndenterTest, GivesTheIndentedText) {
  for (const auto& doc : indenterDocuments()) {
    JsonOptions opts = JsonOptions::Indented();
    opts.indent = false;
    JsonEncoder e(opts);
    EncodeValue(e, doc);
    std::string text = e.Take();
    std::string want = indented(doc) + "\n";
    for (std::size_t piece :
         {text.size() + 1, std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{15},
          std::size_t{16}, std::size_t{17}, std::size_t{63}, std::size_t{64}, std::size_t{65}}) {
      base::StringWriter w;
      JsonIndenter out(w);
      for (std::size_t i = 0; i < text.size(); i += piece) {
        out.Feed(std::string_view(text).substr(i, piece));
      }
      ASSERT_FALSE(out.Finish("\n"));
      EXPECT_EQ(w.str(), want) << text << " in pieces of " << piece;
    }
  }
  base::StringWriter w;
  JsonIndenter out(w);
  out.Feed(R"({"a":[1,{}],"b":{"c":"d"}})");
  ASSERT_FALSE(out.Finish(""));
  EXPECT_EQ(w.str(),
            "{\n"
            "  \"a\": [\n"
            "    1,\n"
            "    {}\n"
            "  ],\n"
            "  \"b\": {\n"
            "    \"c\": \"d\"\n"
            "  }\n"
            "}");
}

TEST(JsonIndenterTest, LongHeldTextsAndWriteFailures) {
  std::vector<std::map<std::string, std::string>> rows(20000,
                                                       {{"name", "web-\u00e9"}, {"ip", "<1>"}});
  HeldList e;
  EncodeValue(e, rows);
  CountingWriter w;
  ASSERT_FALSE(e.WriteIndentedTo(w, "\n"));
  EXPECT_EQ(w.text, indented(rows) + "\n");
  EXPECT_GT(w.writes, 1);
  FailsAfterFirstWriter failing;
  EXPECT_EQ(e.WriteIndentedTo(failing, "\n").Message(), "write: broken pipe");
  EXPECT_EQ(failing.writes, 2);
}

// The indented form of compact text with keys held as codes (keys their texts, code 1
// first), written a byte at a time: what the indenter writes, however it is given the text.
std::string IndentedByteByByte(std::string_view text, const std::vector<std::string>& keys) {
  std::string out;
  std::size_t depth = 0;
  bool inString = false;
  bool escaped = false;
  auto line = [&] { out += "\n" + std::string(2 * depth, ' '); };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      out += c;
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
      out += c;
    } else if (HeldList::StartsCode(c)) {
      out += keys[HeldList::CodeIndex(c, text[i + 1])] + " ";
      ++i;
    } else if (c == '{' || c == '[') {
      out += c;
      if (text[i + 1] == '}' || text[i + 1] == ']') {
        out += text[++i];
      } else {
        ++depth;
        line();
      }
    } else if (c == '}' || c == ']') {
      --depth;
      line();
      out += c;
    } else if (c == ',') {
      out += c;
      line();
    } else if (c == ':') {
      out += ": ";
    } else {
      out += c;
    }
  }
  return out;
}

// A compact document of about size bytes, made from seed: objects whose keys are held as
// codes (of every length to 45 bytes) or as text, arrays, empty ones, strings with escapes
// and of every length to 150 bytes, numbers, up to 20 levels deep. Coded false writes every
// key as text. Keys are the texts of the codes, as an encoder holds them.
std::string CodedDocument(uint32_t seed, std::size_t size, bool coded,
                          const std::vector<std::string>& keys) {
  std::string out;
  auto next = [&] {
    seed = seed * 1103515245 + 12345;
    return (seed >> 8) & 0xFFFF;
  };
  // The first element goes down to deep levels at least, its first member or element at
  // each: one document reaches each depth to 20.
  std::size_t deep = seed % 21;
  std::function<void(std::size_t)> value = [&](std::size_t depth) {
    const bool down = depth < deep;
    const uint32_t pick = next() % (down ? 6 : 10);
    if (depth < 20 && (down || out.size() < size) && pick < 6) {
      const bool object = pick < 4;
      out += object ? '{' : '[';
      // An object's keys come in order, each longer than the one before: none comes twice.
      const uint32_t members = next() % 6 + (down ? 1 : 0);
      std::size_t k = next() % keys.size();
      for (uint32_t m = 0; m < members && out.size() < size; ++m) {
        if (object && (k += (m > 0 ? 1 : 0) + next() % 3) >= keys.size()) break;
        if (m > 0) out += ',';
        if (object) {
          if (coded && next() % 4 != 0) {
            char code[2];
            HeldList::PutCode(code, static_cast<uint16_t>(k + 1));
            out.append(code, 2);
          } else {
            out += keys[k];
          }
        }
        value(depth + 1);
      }
      out += object ? '}' : ']';
      return;
    }
    if (pick < 8) {
      out += '"';
      const std::size_t n = next() % 151;
      for (std::size_t i = 0; i < n; ++i) {
        const uint32_t c = next() % 40;
        if (c == 0) {
          out += "\\\"";
        } else if (c == 1) {
          out += "\\\\";
        } else if (c == 2) {
          out += "\\n";
        } else if (c < 9) {
          out += ",:{}[]"[c - 3];
        } else {
          out += static_cast<char>('a' + c % 26);
        }
      }
      out += '"';
      return;
    }
    out += std::to_string(next());
  };
  out += '[';
  for (int i = 0; out.size() < size; ++i) {
    if (i > 0) out += ',';
    value(1);
    deep = 0;
  }
  out += ']';
  return out;
}

TEST(JsonIndenterTest, EveryCutOfCodedTextGivesTheIndentedText) {
  // The indenter reads up to 96 bytes past where it looks (a text's last 96 bytes from a
  // padded copy), writes a line's blanks 32 bytes at a time (more for a line past 15 levels),
  // and writes a key held as a code, and the stop after a line break or an opening bracket,
  // with the stop before it. Over documents with each of those, cut in two at every byte and
  // fed in pieces of every size to 130 bytes, it writes what writing the text byte by byte
  // writes; that is the indented encoder's text where the keys are text.
  std::vector<std::string> keys;
  for (std::size_t n = 1; n <= 45; ++n) keys.push_back('"' + std::string(n, 'k') + "\":");
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    const std::size_t size = 40 + seed * 53;
    const std::string plain = CodedDocument(seed, size, false, keys);
    ASSERT_EQ(IndentedByteByByte(plain, keys), indented(nlohmann::json::parse(plain))) << plain;
    for (bool coded : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "seed " << seed << (coded ? ", coded" : ""));
      const std::string text = coded ? CodedDocument(seed, size, true, keys) : plain;
      const std::string want = IndentedByteByByte(text, keys) + "\n";
      auto indent = [&](const std::vector<std::size_t>& cuts) {
        base::StringWriter w;
        JsonIndenter out(w, coded ? keys : std::vector<std::string>{});
        std::size_t from = 0;
        for (std::size_t cut : cuts) {
          out.Feed(std::string_view(text).substr(from, cut - from));
          from = cut;
        }
        out.Feed(std::string_view(text).substr(from));
        EXPECT_FALSE(out.Finish("\n"));
        return w.str();
      };
      ASSERT_EQ(indent({}), want) << text;
      for (std::size_t cut = 1; cut < text.size(); ++cut) {
        ASSERT_EQ(indent({cut}), want) << "cut at " << cut;
      }
      for (std::size_t piece = 1; piece <= 130; ++piece) {
        std::vector<std::size_t> cuts;
        for (std::size_t at = piece; at < text.size(); at += piece) cuts.push_back(at);
        ASSERT_EQ(indent(cuts), want) << "in pieces of " << piece;
      }
    }
  }
}

// The indenter's 64-byte test in its portable form against its SSE2 form, from every place of
// the texts the indenter's tests above indent: the documents, and the documents with keys held
// as codes, each read with and without codes.
TEST(JsonIndenterTest, PortableStopsAreTheSimdOnes) {
#if defined(__SSE2__)
  std::vector<std::string> texts;
  for (const auto& doc : indenterDocuments()) {
    JsonOptions opts = JsonOptions::Indented();
    opts.indent = false;
    JsonEncoder e(opts);
    EncodeValue(e, doc);
    texts.push_back(e.Take());
  }
  std::vector<std::string> keys;
  for (std::size_t n = 1; n <= 45; ++n) keys.push_back('"' + std::string(n, 'k') + "\":");
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    for (bool coded : {false, true})
      texts.push_back(CodedDocument(seed, 40 + seed * 53, coded, keys));
  }
  for (const std::string& text : texts) {
    const std::string buf = text + std::string(64, ' ');
    for (std::size_t at = 0; at <= text.size(); ++at) {
      for (bool codes : {false, true}) {
        ASSERT_EQ(base::portable::StopsOf64(buf.data() + at, codes),
                  base::sse2::StopsOf64(buf.data() + at, codes))
            << text << " at " << at << " codes " << codes;
      }
    }
  }
#else
  GTEST_SKIP() << "no SSE2 on this target";
#endif
}

TEST(JsonEncoderTest, RepeatedValuesAreHeldOnceAndWrittenInTheirPlaces) {
  // One document written twice in the held form: once with every value that repeats kept
  // and written as a repeat, once plainly. Repeats come after a key, as the first and later
  // elements of arrays, at several depths, inside other repeats, among text long enough to
  // be stored in blocks, and inside text that is taken back.
  using Row = std::map<std::string, std::string>;
  const Row row{
      {"name", "a value that repeats"}, {"ip", "203.0.113.1"}, {"n", std::string(40, '7')}};
  const Row other{{"name", "another value"}, {"zone", std::string(60, 'z')}};
  const Row late{{"name", "a value first kept in text taken back"}, {"zone", std::string(60, 'l')}};
  const char kRow = 0, kOther = 0, kOuter = 0, kLate = 0, kMany = 0;
  // The texts the values are read from, as long as a list's records.
  const std::string kRowSource = "row" + std::string(100, '.');
  const std::string kOtherSource = "other" + std::string(100, '.');
  const std::string kOuterSource = "outer" + std::string(100, '.');
  const std::string kLateSource = "late" + std::string(100, '.');
  auto value = [](HeldList& e, bool repeats, const char* kind, std::string_view source,
                  const auto& write) {
    if (repeats) {
      if (std::size_t n = e.RepeatOf(kind, source)) {
        EXPECT_EQ(n, source.size());
        return;
      }
    }
    HeldList::Mark mark = e.Here();
    write();
    if (repeats) e.KeepRepeat(kind, source, mark);
  };
  auto document = [&](HeldList& e, bool repeats) {
    auto rowAt = [&](const Row& r, const char* kind, std::string_view source) {
      value(e, repeats, kind, source, [&] { EncodeValue(e, r); });
    };
    // A repeat that holds repeats, and differs from the row only after its start.
    auto outer = [&] {
      value(e, repeats, &kOuter, kOuterSource, [&] {
        e.BeginArray();
        rowAt(row, &kRow, kRowSource);
        rowAt(other, &kOther, kOtherSource);
        e.EndArray();
      });
    };
    e.BeginArray();
    rowAt(row, &kRow, kRowSource);
    outer();
    e.BeginObject();
    e.Key("a");
    rowAt(row, &kRow, kRowSource);
    e.Key("b");
    e.BeginArray();
    rowAt(other, &kOther, kOtherSource);
    rowAt(row, &kRow, kRowSource);
    e.BeginObject();
    e.Key("deep");
    e.BeginArray();
    e.BeginArray();
    outer();
    rowAt(row, &kRow, kRowSource);
    e.EndArray();
    e.EndArray();
    e.EndObject();
    e.EndArray();
    e.EndObject();
    for (int i = 0; i < 3000; ++i) {
      if (i % 3 == 0) e.String(std::string(100, static_cast<char>('a' + i % 26)));
      rowAt(i % 2 ? row : other, i % 2 ? &kRow : &kOther, i % 2 ? kRowSource : kOtherSource);
      if (i == 1500) {
        HeldList::Mark mark = e.Here();
        for (int k = 0; k < 2000; ++k) {
          outer();
          rowAt(late, &kLate, kLateSource);
          e.String("taken back");
        }
        e.Rewind(mark);
      }
    }
    // Values that each come three times, among text that is not kept: some are being written
    // when the text goes into the blocks.
    for (int i = 0; i < 8000; ++i) {
      const Row many{{"name", std::string(100, 'n') + std::to_string(i)}, {"zone", "z"}};
      const std::string source = "many-" + std::to_string(i) + std::string(100, '.');
      for (int k = 0; k < 3; ++k) rowAt(many, &kMany, source);
      e.String(std::string(i % 40, 's'));
    }
    outer();
    rowAt(late, &kLate, kLateSource);
    e.EndArray();
  };
  HeldList plain;
  document(plain, false);
  HeldList withRepeats;
  document(withRepeats, true);
  base::StringWriter want;
  ASSERT_FALSE(plain.WriteIndentedTo(want, "\n"));
  base::StringWriter got;
  ASSERT_FALSE(withRepeats.WriteIndentedTo(got, "\n"));
  EXPECT_EQ(got.str(), want.str());
  base::StringWriter compactGot;
  ASSERT_FALSE(withRepeats.WriteTo(compactGot, "\n"));
  EXPECT_EQ(compactGot.str(), plain.str() + "\n");
  EXPECT_EQ(withRepeats.str(), plain.str());
}

TEST(JsonEncoderTest, ManyRepeatsTakenBackAtAnyCount) {
  // A long list's worth of repeats (each value written is one), taken back to marks at
  // several counts, among them the counts where the held references fill a chunk of their
  // storage and where the next one begins: what is written after the mark is what comes out.
  using Row = std::map<std::string, std::string>;
  const Row row{{"name", "a value that repeats"}, {"zone", std::string(60, 'z')}};
  const std::string source = "row" + std::string(100, '.');
  const char kRow = 0;
  for (std::size_t count :
       {std::size_t{32767}, std::size_t{32768}, std::size_t{32769}, std::size_t{65536}}) {
    HeldList e;
    HeldList plain;
    auto value = [&] {
      if (e.RepeatOf(&kRow, source) != 0) return;
      HeldList::Mark mark = e.Here();
      EncodeValue(e, row);
      e.KeepRepeat(&kRow, source, mark);
    };
    e.BeginArray();
    plain.BeginArray();
    for (std::size_t i = 0; i < count; ++i) {
      value();
      EncodeValue(plain, row);
    }
    HeldList::Mark mark = e.Here();
    for (int i = 0; i < 5000; ++i) value();
    e.Rewind(mark);
    for (int i = 0; i < 3; ++i) {
      value();
      EncodeValue(plain, row);
      e.Int(i);
      plain.Int(i);
    }
    e.EndArray();
    plain.EndArray();
    SCOPED_TRACE(count);
    base::StringWriter want;
    ASSERT_FALSE(plain.WriteIndentedTo(want));
    base::StringWriter got;
    ASSERT_FALSE(e.WriteIndentedTo(got));
    EXPECT_EQ(got.str(), want.str());
    EXPECT_EQ(e.str(), plain.str());
  }
}

TEST(JsonEncoderTest, KeysHeldAsCodesComeOutAsKeys) {
  VYR_CHECKS_A_TRICK();
  // A document of more than a block, its keys held as codes and, once more, written as
  // text: every form of the held text is the same. The documents start a byte later each
  // time, for as many bytes as a member takes, so that one of them has a code cut in two
  // where the text goes on into the next block. The keys are of every length up to 45 bytes,
  // so that the indenter copies them in each of its ways.
  std::vector<std::string> keys;
  for (int i = 0; i < 200; ++i) {
    keys.push_back("key" + std::to_string(i) + std::string(static_cast<std::size_t>(i % 40), 'k'));
  }
  const std::string value = "12345";
  const std::size_t member = 1 + 2 + value.size();  // a comma, the code, the value
  for (std::size_t shift = 0; shift < member; ++shift) {
    HeldList coded;
    HeldList plain;
    const char kKind = 0;
    uint16_t* codes = coded.KeyCodes(&kKind, keys.size());
    ASSERT_NE(codes, nullptr);
    for (HeldList* e : {&coded, &plain}) {
      e->BeginArray();
      e->String(std::string(shift, 'x'));
      e->BeginObject();
    }
    for (int i = 0; i < 150000; ++i) {
      std::size_t k = static_cast<std::size_t>(i) % keys.size();
      if (codes[k] == HeldList::kNoCode) codes[k] = coded.KeyCode(keys[k]);
      coded.CodedMember(codes[k], value);
      plain.PlainKey(keys[k]);
      plain.Raw(value);
      if (i % 1000 == 0) {
        coded.CodedKey(codes[k]);
        plain.PlainKey(keys[k]);
        for (HeldList* e : {&coded, &plain}) {
          e->BeginArray();
          e->String("held \"as\" text");
          e->EndArray();
        }
      }
    }
    for (HeldList* e : {&coded, &plain}) {
      e->EndObject();
      e->EndArray();
    }
    SCOPED_TRACE(shift);
    base::StringWriter want;
    ASSERT_FALSE(plain.WriteIndentedTo(want, "\n"));
    base::StringWriter got;
    ASSERT_FALSE(coded.WriteIndentedTo(got, "\n"));
    EXPECT_TRUE(got.str() == want.str());
    base::StringWriter compactGot;
    ASSERT_FALSE(coded.WriteTo(compactGot));
    EXPECT_TRUE(compactGot.str() == plain.str());
    EXPECT_TRUE(coded.str() == plain.str());
  }
}

TEST(JsonEncoderTest, EveryKeyCodeComesOutAsItsKey) {
  VYR_CHECKS_A_TRICK();
  // Each code's two bytes read back as that code, and none of them is a byte that JSON text
  // holds as it is outside its strings.
  for (std::size_t code = 1; code <= HeldList::kMostCodes; ++code) {
    char p[2];
    HeldList::PutCode(p, static_cast<uint16_t>(code));
    ASSERT_TRUE(HeldList::StartsCode(p[0])) << code;
    ASSERT_FALSE(HeldList::StartsCode(p[1])) << code;
    ASSERT_GE(static_cast<unsigned char>(p[1]), 0x80u) << code;
    ASSERT_EQ(HeldList::CodeIndex(p[0], p[1]), code - 1);
  }
  for (char c : {' ', '"', '{', ':', '~', '\x7F', '\x80', '\xFF'}) {
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c)));
    EXPECT_FALSE(HeldList::StartsCode(c));
  }
  // One object with a key for every code and one more, which has none and goes as text: the
  // compact and indented forms of the coded text are those of the text with plain keys (its
  // YAML: HeldYamlTest.EveryKeyCodeAndTheKeysPastThem).
  HeldList coded;
  HeldList plain;
  const char kKind = 0;
  const std::size_t count = HeldList::kMostCodes + 1;
  uint16_t* codes = coded.KeyCodes(&kKind, count);
  ASSERT_NE(codes, nullptr);
  for (HeldList* e : {&coded, &plain}) {
    e->BeginArray();
    e->BeginObject();
  }
  for (std::size_t i = 0; i < count; ++i) {
    const std::string key = "key" + std::to_string(i);
    codes[i] = coded.KeyCode(key);
    ASSERT_EQ(codes[i], i < HeldList::kMostCodes ? i + 1 : 0);
    const std::string value = std::to_string(i % 7);
    if (codes[i] != 0) {
      coded.CodedMember(codes[i], value);
    } else {
      coded.PlainKey(key);
      coded.Raw(value);
    }
    plain.PlainKey(key);
    plain.Raw(value);
  }
  for (HeldList* e : {&coded, &plain}) {
    e->EndObject();
    e->EndArray();
  }
  base::StringWriter want, got;
  ASSERT_FALSE(plain.WriteIndentedTo(want, "\n"));
  ASSERT_FALSE(coded.WriteIndentedTo(got, "\n"));
  EXPECT_TRUE(got.str() == want.str());
  EXPECT_TRUE(coded.str() == plain.str());
}

TEST(JsonEncoderTest, EncodeJSONForRequestBodies) {
  auto body = EncodeJSON(std::map<std::string, std::string>{{"name", "<web>"}});
  ASSERT_OK(body);
  EXPECT_EQ(*body, R"({"name":"\u003cweb\u003e"})");
  EXPECT_FALSE(EncodeJSON(std::nan("")).ok());
}

TEST(JsonEncoderTest, ResetStartsANewDocument) {
  JsonEncoder e;
  e.Double(std::nan(""));
  ASSERT_TRUE(e.Err());
  e.Reset();
  e.Int(5);
  EXPECT_FALSE(e.Err());
  EXPECT_EQ(e.str(), "5");
}

}  // namespace
}  // namespace vyr::output
