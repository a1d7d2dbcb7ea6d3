#include "vyr/base/visible.h"

#include <gtest/gtest.h>

namespace vyr::base {
namespace {

TEST(VisibleTest, ControlsBidiAndInvalidBytes) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"web-1 (eu) \\x1b \"quoted\"", "web-1 (eu) \\x1b \"quoted\""},  // printable: as it is
      {"caf\u00e9 \u65e5\u672c \u2026 \u00a0 \u200b \ufffd",
       "caf\u00e9 \u65e5\u672c \u2026 \u00a0 \u200b \ufffd"},
      {"\U0001F600", "\U0001F600"},
      {"x\x1b]0;owned\x07y", "x\\x1b]0;owned\\x07y"},  // a title change
      {"\x1b[2J\x1b[31mred", "\\x1b[2J\\x1b[31mred"},
      {"evil\rgood", "evil\\x0dgood"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"ab\b\bcd", "ab\\x08\\x08cd"},
      {"del\x7f", "del\\x7f"},
      {"two\nlines\tand tab", "two\\x0alines\\x09and tab"},
      {"\x1f\x01", "\\x1f\\x01"},
      {"c1 \xc2\x9b"
       "31m \xc2\x85 \xc2\x80 \xc2\x9f",
       "c1 \\u009b31m \\u0085 \\u0080 \\u009f"},
      {"exe.\xe2\x80\xaetxt", "exe.\\u202etxt"},
      {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad", "\\u202a\\u202b\\u202c\\u202d"},
      {"\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9", "\\u2066\\u2067\\u2068\\u2069"},
      {"\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c", "\\u200e\\u200f\\u061c"},
      {"\xe2\x80\xa9 \xe2\x81\xa5", "\xe2\x80\xa9 \xe2\x81\xa5"},  // next to the set: kept
      {"bad\xff", "bad\ufffd"},
      {"\xe2\x80", "\ufffd\ufffd"},            // a truncated sequence: each byte
      {"\xc0\xaf", "\ufffd\ufffd"},            // overlong
      {"\xed\xa0\x80", "\ufffd\ufffd\ufffd"},  // a surrogate
      {"\xc2", "\ufffd"},
      {"\xc2\x1b", "\ufffd\\x1b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Visible(c.in), c.want);
    std::string appended = "kept:";
    AppendVisible(appended, c.in);
    EXPECT_EQ(appended, "kept:" + c.want);
  }
}

TEST(VisibleTest, KeptControls) {
  const std::string in = "a\nb\tc\rd\x1b";
  EXPECT_EQ(Visible(in), "a\\x0ab\\x09c\\x0dd\\x1b");
  EXPECT_EQ(Visible(in, {.lineFeed = true}), "a\nb\\x09c\\x0dd\\x1b");
  EXPECT_EQ(Visible(in, {.tab = true}), "a\\x0ab\tc\\x0dd\\x1b");
  EXPECT_EQ(Visible(in, {.lineFeed = true, .tab = true}), "a\nb\tc\\x0dd\\x1b");
}

// Printable ASCII is passed over eight bytes at a time: a byte that needs care is found at
// every place of a longer text, and ShownAsIs tells it from the rest.
TEST(VisibleTest, EveryPlaceInALongerText) {
  const std::string plain = "0123456789abcdefghijklmnopqrstu";  // 31 bytes
  EXPECT_TRUE(ShownAsIs(""));
  EXPECT_TRUE(ShownAsIs(plain + " ~"));
  struct Odd {
    std::string in, shown;
  } odds[] = {{"\x1b", "\\x1b"},        {"\x7f", "\\x7f"},  {"\t", "\\x09"},
              {"\xc3\xa9", "\xc3\xa9"}, {"\xff", "\ufffd"}, {std::string(1, '\0'), "\\x00"}};
  for (const Odd& odd : odds) {
    for (std::size_t at = 0; at <= plain.size(); ++at) {
      SCOPED_TRACE(odd.shown + " at " + std::to_string(at));
      const std::string in = plain.substr(0, at) + odd.in + plain.substr(at);
      EXPECT_EQ(Visible(in), plain.substr(0, at) + odd.shown + plain.substr(at));
      EXPECT_FALSE(ShownAsIs(in));
      EXPECT_TRUE(ShownAsIs(plain.substr(0, at)));
    }
  }
}

TEST(VisibleTest, DisplayColumns) {
  struct Case {
    std::string in;
    std::size_t columns;
    std::size_t cut;  // the bytes CutToColumns keeps of in for 5 columns
  } cases[] = {
      {"", 0, 0},
      {"abc", 3, 3},
      {"abcdefg", 7, 5},
      {"caf\u00e9s \u2026x", 8, 6},      // one column each, two bytes each
      {"\u65e5\u672c\u8a9e", 6, 6},      // wide: two columns each, never cut in half
      {"ab\uac00\uac00", 6, 5},          // Hangul syllables
      {"\uff21\uff22x", 5, 7},           // full-width forms
      {"a\U0001F600b\U0001F680", 6, 6},  // emoji
      {"\u20000", 2, 4},                 // U+2000 and 0: both narrow
      {"\U00020000xyz", 5, 7},           // beyond the first plane
      {"e\u0301e\u0301", 4, 6},          // combining marks count, erring on the short side
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(DisplayColumns(c.in), c.columns);
    EXPECT_EQ(CutToColumns(c.in, 5), c.in.substr(0, c.cut));
  }
  EXPECT_EQ(CutToColumns("\u65e5\u672c", 3), "\u65e5");
  EXPECT_EQ(CutToColumns("abc", 0), "");
}

}  // namespace
}  // namespace vyr::base
