// The kernels of word.h, each in its portable form against its SSE2 form: every byte value at
// every place of a block, over backgrounds of plain bytes and of bytes that are stops.
#include "vyr/base/word.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace vyr::base {
namespace {

#if defined(__SSE2__)

// Every kernel's two forms on the 64 bytes at p; what says which block it is on a failure.
template <class What>
void expectSameKernels(const char* p, const What& what) {
  // The aligned sixteens see every place of the block; one that is not sees unaligned loads.
  for (int from : {0, 7, 16, 32, 48}) {
    ASSERT_EQ(portable::FirstSpecialOrHigh16(p + from), sse2::FirstSpecialOrHigh16(p + from))
        << what() << " from " << from;
    ASSERT_EQ(portable::LeadingDigits16(p + from), sse2::LeadingDigits16(p + from))
        << what() << " from " << from;
  }
  ASSERT_EQ(portable::Ascii64(p), sse2::Ascii64(p)) << what();
  for (bool codes : {false, true}) {
    ASSERT_EQ(portable::StopsOf64(p, codes), sse2::StopsOf64(p, codes))
        << what() << " codes " << codes;
  }
}

// Blocks of one background with one byte of any value at any place, and with that byte at two
// places.
TEST(WordTest, PortableKernelsGiveWhatTheSimdOnesGive) {
  for (char background : {'a', '0', '"', '\\', '{', '\x01', '\x80'}) {
    for (int v = 0; v < 256; ++v) {
      for (int at = 0; at < 64; ++at) {
        std::array<char, 64> block;
        block.fill(background);
        block[at] = static_cast<char>(v);
        auto what = [&] {
          return ::testing::Message()
                 << "background " << int(background) << " byte " << v << " at " << at;
        };
        expectSameKernels(block.data(), what);
        block[(at + 17) % 64] = static_cast<char>(v);
        expectSameKernels(block.data(), what);
        if (HasFatalFailure()) return;
      }
    }
  }
}

#else

TEST(WordTest, PortableKernelsGiveWhatTheSimdOnesGive) { GTEST_SKIP() << "no SSE2 on this target"; }

#endif

// The kernels' own answers on a few blocks, so that the two forms cannot agree on a wrong one.
TEST(WordTest, KernelsFindTheirBytes) {
  struct Case {
    std::string text;  // padded to 64 bytes with 'a'
    int special;       // FirstSpecialOrHigh16
    int digits;        // LeadingDigits16
    bool ascii;        // Ascii64
  } cases[] = {
      {"", 16, 0, true},
      {"0123456789012345", 16, 16, true},
      {"12a", 16, 2, true},
      {"\"", 0, 0, true},
      {"abc\\", 3, 0, true},
      {"abcdefghijklmno\x1f", 15, 0, true},
      {"abcdefghijklmnop\x01", 16, 0, true},
      {"9\x80", 1, 1, false},
      {std::string(63, 'a') + "\xff", 16, 0, false},
      {"abcdefg\x7f", 16, 0, true},
      {std::string("ab\0", 3), 2, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string block = c.text + std::string(64 - c.text.size(), 'a');
    EXPECT_EQ(FirstSpecialOrHigh16(block.data()), c.special);
    EXPECT_EQ(LeadingDigits16(block.data()), c.digits);
    EXPECT_EQ(Ascii64(block.data()), c.ascii);
  }
  std::string block = "{\"k\":[1,\"a\\\"b\"]}\x01\x80" + std::string(64, ' ');
  Stops s = StopsOf64(block.data(), false);
  EXPECT_EQ(s.quotes, (1u << 1) | (1u << 3) | (1u << 8) | (1u << 11) | (1u << 13));
  EXPECT_EQ(s.backslashes, 1u << 10);
  EXPECT_EQ(s.structure, (1u << 0) | (1u << 4) | (1u << 5) | (1u << 7) | (1u << 14) | (1u << 15));
  EXPECT_EQ(StopsOf64(block.data(), true).structure, s.structure | (1u << 16));
}

}  // namespace
}  // namespace vyr::base
