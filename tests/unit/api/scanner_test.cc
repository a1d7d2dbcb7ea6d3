// The scanner's own reading steps on the edges of their quick paths: keys whose closing quote
// or first special byte falls on each side of a sixteen-byte test, members at the very end of
// the text, and integers at the edges of 64 bits. Each text sits in a buffer of exactly its
// size, so that a read past its end shows in the sanitizer build.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vyr/api/scan.h"

namespace vyr::api {
namespace {

// A copy of text in memory that ends where it ends.
std::vector<char> exact(std::string_view text) {
  return std::vector<char>(text.begin(), text.end());
}

std::string_view view(const std::vector<char>& b) { return std::string_view(b.data(), b.size()); }

struct keyPart {
  const char* name;
  std::string raw;      // as written inside the key's quotes
  std::string decoded;  // as read; empty with ok false when the key is refused
  bool ok;
  bool plain;
};

// Every member key of length 0 to 40 with at most one special part at each place in it, read
// first and after a comma, with a value after it or at the very end of the text.
TEST(ScannerTest, MemberKeysAroundTheSixteenByteTest) {
  const std::vector<keyPart> parts = {
      {"none", "", "", true, true},
      {"escaped quote", R"(\")", "\"", true, false},
      {"escaped backslash", R"(\\)", "\\", true, false},
      {"unicode escape", R"(\u00e9)", "\xC3\xA9", true, false},
      {"two-byte UTF-8", "\xC3\xA9", "\xC3\xA9", true, false},
      {"four-byte UTF-8", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", true, false},
      {"control byte", "\x01", "", false, false},
      {"tab", "\t", "", false, false},
  };
  for (const keyPart& part : parts) {
    for (std::size_t len = 0; len <= 40; ++len) {
      for (std::size_t at = 0; at <= len; ++at) {
        if (part.raw.empty() && at > 0) break;
        std::string raw(len, 'k');
        std::string want = raw;
        raw.insert(at, part.raw);
        want.insert(at, part.decoded);
        for (bool first : {true, false}) {
          for (std::string_view after : {"", "1}", " 1}"}) {
            std::string text =
                std::string(first ? "" : ",") + "\"" + raw + "\":" + std::string(after);
            SCOPED_TRACE(::testing::Message() << part.name << " len " << len << " at " << at
                                              << " first " << first << " text " << text);
            std::vector<char> buf = exact(text);
            JsonScanner s(view(buf));
            std::string_view key;
            bool firstFlag = first;
            bool read = s.NextMember(key, firstFlag);
            ASSERT_EQ(read, part.ok);
            EXPECT_EQ(s.Failed(), !part.ok);
            if (!part.ok) continue;
            EXPECT_EQ(key, want);
            EXPECT_EQ(s.LastTextPlain(), part.plain);
            EXPECT_FALSE(firstFlag);
            EXPECT_EQ(s.Rest(), after);
          }
        }
      }
    }
  }
}

// Texts where a member is not where a compact reply has it: each goes the long way and reads
// the same as it would there, or fails.
TEST(ScannerTest, MembersOffTheQuickPath) {
  struct memberCase {
    std::string text;
    bool first;
    bool read;  // a member was read (else the object ended or the scanner failed)
    bool failed;
    std::string key;
    std::string rest;
  };
  const std::string pad(20, 'p');
  const std::vector<memberCase> cases = {
      {"\"" + pad + "\":1", true, true, false, pad, "1"},
      {", \"key\" : 1", false, true, false, "key", " 1"},
      {"\n\"key\":1", true, true, false, "key", "1"},
      {"\"key\"\t:1", true, true, false, "key", "1"},
      {"}" + pad, true, false, false, "", pad},
      {"}" + pad, false, false, false, "", pad},
      {"\"key\":1" + pad, false, false, true, "", ""},   // no comma between members
      {",\"key\":1" + pad, true, false, true, "", ""},   // a comma before the first
      {",\"key\",1" + pad, false, false, true, "", ""},  // no colon after the key
      {",\"key\"" + pad, false, false, true, "", ""},
      {",key\":1" + pad, false, false, true, "", ""},  // no opening quote
      {",\"key", false, false, true, "", ""},          // the text ends in the key
      {",\"key\"", false, false, true, "", ""},        // the text ends before the colon
      {",\"" + pad, false, false, true, "", ""},
  };
  for (const memberCase& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<char> buf = exact(c.text);
    JsonScanner s(view(buf));
    std::string_view key;
    bool first = c.first;
    EXPECT_EQ(s.NextMember(key, first), c.read);
    EXPECT_EQ(s.Failed(), c.failed);
    if (c.read) {
      EXPECT_EQ(key, c.key);
    }
    if (!c.failed) {
      EXPECT_EQ(s.Rest(), c.rest);
    }
  }
}

// Integers as the tree reads them into a 64-bit member: a fraction, an exponent or a value
// beyond 64 bits fails the scanner (the tree path then gives the error), and reading stops
// right after the integer's last digit.
TEST(ScannerTest, IntegersAtTheEdges) {
  struct intCase {
    std::string text;
    bool ok;
    int64_t value;
    std::size_t length;  // of the integer, when ok
  };
  const std::vector<intCase> cases = {
      {"0", true, 0, 1},
      {"-0", true, 0, 2},
      {"7", true, 7, 1},
      {"-7", true, -7, 2},
      {"  42", true, 42, 4},
      {"1234567890123456789", true, 1234567890123456789, 19},
      {"9223372036854775807", true, INT64_MAX, 19},
      {"-9223372036854775808", true, INT64_MIN, 20},
      {"9223372036854775808", false, 0, 0},
      {"-9223372036854775809", false, 0, 0},
      {"9999999999999999999", false, 0, 0},
      {"18446744073709551615", false, 0, 0},
      {"18446744073709551616", false, 0, 0},
      {"10000000000000000000", false, 0, 0},
      {"-10000000000000000000", false, 0, 0},
      {"123456789012345678901234567890", false, 0, 0},
      {"00", true, 0, 1},  // the second zero is the next thing read, and fails there
      {"01", true, 0, 1},
      {"1.5", false, 0, 0},
      {"1.", false, 0, 0},
      {"1e5", false, 0, 0},
      {"1E5", false, 0, 0},
      {"1e", false, 0, 0},
      {"0.0", false, 0, 0},
      {"-", false, 0, 0},
      {"-a", false, 0, 0},
      {"+1", false, 0, 0},
      {"", false, 0, 0},
      {" ", false, 0, 0},
      {"null", false, 0, 0},
      {"\"1\"", false, 0, 0},
  };
  for (const intCase& c : cases) {
    for (std::string_view after : {"", ",", "]"}) {
      std::string text = c.text + std::string(after);
      SCOPED_TRACE(text);
      std::vector<char> buf = exact(text);
      JsonScanner s(view(buf));
      int64_t v = -1;
      ASSERT_EQ(s.Int(v), c.ok);
      EXPECT_EQ(s.Failed(), !c.ok);
      if (!c.ok) continue;
      EXPECT_EQ(v, c.value);
      EXPECT_EQ(s.Rest(), std::string_view(text).substr(c.length));
    }
  }
}

TEST(ScannerTest, NullOnlyAsTheWholeWord) {
  struct nullCase {
    std::string text;
    bool null;
    std::string rest;
  };
  const std::vector<nullCase> cases = {
      {"null", true, ""},    {" null,", true, ","}, {"nul", false, "nul"}, {"n", false, "n"},
      {"nil", false, "nil"}, {"0", false, "0"},     {"", false, ""},       {"Null", false, "Null"},
  };
  for (const nullCase& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<char> buf = exact(c.text);
    JsonScanner s(view(buf));
    EXPECT_EQ(s.Null(), c.null);
    EXPECT_FALSE(s.Failed());
    if (c.null) {
      EXPECT_EQ(s.Rest(), c.rest);
    }
  }
}

}  // namespace
}  // namespace vyr::api
