#include "vyr/base/unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "vyr/base/utf8.h"

namespace vyr::base {
namespace {

TEST(UnicodeTest, Classes) {
  for (char32_t r : {U'a', U'Z', U'\u00e9', U'\u00aa', U'\u03a9', U'\u4e2d', U'\U00010400'}) {
    EXPECT_TRUE(IsLetter(r)) << static_cast<unsigned>(r);
  }
  for (char32_t r : {U'0', U'_', U'.', U' ', U'\u00d7', U'\u2026', U'\U0001F600', U'\u0660'}) {
    EXPECT_FALSE(IsLetter(r)) << static_cast<unsigned>(r);
  }
  for (char32_t r : {U'0', U'9', U'\u0660', U'\u0969', U'\uff10'}) {
    EXPECT_TRUE(IsDecimalDigit(r)) << static_cast<unsigned>(r);
  }
  for (char32_t r : {U'a', U'\u00b2', U'\u2160', U'/'}) {
    EXPECT_FALSE(IsDecimalDigit(r)) << static_cast<unsigned>(r);
  }
  for (char32_t r : {U' ', U'\t', U'\u0085', U'\u00a0', U'\u2003', U'\u3000', U'\u2028'}) {
    EXPECT_TRUE(IsUnicodeSpace(r)) << static_cast<unsigned>(r);
  }
  for (char32_t r : {U'a', U'\u200b', U'\ufeff', U'\u00ad'}) {
    EXPECT_FALSE(IsUnicodeSpace(r)) << static_cast<unsigned>(r);
  }
}

TEST(UnicodeTest, TrimUnicodeSpace) {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"", ""},
      {"  a b \t\n", "a b"},
      {"\u00a0\u3000x\u2028\u0085", "x"},
      {"\u00e9 ", "\u00e9"},
      {"\xff \xff", "\xff \xff"},
      {" \xe2\x80", "\xe2\x80"},
      {"\u200bx", "\u200bx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(TrimUnicodeSpace(c.in), c.out);
  }
}

// Long runs of ASCII are passed over many bytes at a time: one sequence, well-formed or not,
// put at every place of a text longer than two such steps must still be found, also where it
// straddles the end of a step.
TEST(UnicodeTest, ValidUTF8FindsOneSequenceAnywhere) {
  struct Case {
    std::string seq;
    bool valid;
  };
  const Case cases[] = {
      {"\xC3\xA9", true},      {"\xE2\x82\xAC", true},      {"\xF0\x9D\x84\x9E", true},
      {"\x80", false},         {"\xE2\x82", false},         {"\xC0\xAF", false},
      {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false}, {"\xFF", false},
  };
  for (const Case& c : cases) {
    for (std::size_t at = 0; at <= 140; ++at) {
      std::string text = std::string(at, 'a') + c.seq + std::string(140 - at, 'b');
      EXPECT_EQ(ValidUTF8(text), c.valid) << "at " << at << " of " << text.size();
    }
  }
  EXPECT_TRUE(ValidUTF8(std::string(200, 'x')));
}

// The same at the very end of texts of every length around the steps, each in memory that ends
// where the text ends (a read past it shows in the sanitizer build).
TEST(UnicodeTest, ValidUTF8ChecksTheLastBytes) {
  const std::pair<std::string, bool> ends[] = {
      {"", true},      {"\xC3\xA9", true},      {"\xF0\x9D\x84\x9E", true},
      {"\xC3", false}, {"\xF0\x9D\x84", false}, {"\x80", false},
  };
  for (const auto& [end, valid] : ends) {
    for (std::size_t len = 0; len <= 200; ++len) {
      std::string text = std::string(len, 'a') + end;
      std::vector<char> exact(text.begin(), text.end());
      EXPECT_EQ(ValidUTF8(std::string_view(exact.data(), exact.size())), valid)
          << len << " bytes before the end";
    }
  }
}

}  // namespace
}  // namespace vyr::base
