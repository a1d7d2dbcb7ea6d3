#include "vyr/base/unicode.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vyr::base
