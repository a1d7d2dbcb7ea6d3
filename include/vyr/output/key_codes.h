// Keys held as codes in a held list's text (HeldList): the form of a code, which every writer
// and reader of that text writes and reads through these.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vyr::output {

struct KeyCodeForm {
  // A key's code stands in the text as two bytes that no JSON text holds: a first from 0x01 to
  // 0x1F (a control character, which JSON text holds only escaped) and a second from 0x80 up
  // (which the indenter copies and looks at no further). Every writer and reader of the text
  // writes and reads them through these.
  static constexpr std::size_t kMostCodes = 31 * 128;
  // Writes the two bytes of code (from 1 to kMostCodes) at p.
  static void PutCode(char* p, uint16_t code) {
    // Unsigned, so that the division and the rest are a shift and a mask: the encoder writes
    // a code for every member of every record.
    const unsigned at = code - 1u;
    p[0] = static_cast<char>(1 + at / 128);
    p[1] = static_cast<char>(0x80 | (at % 128));
  }
  // Whether c, a byte of the text outside its strings, is the first byte of a code: the text
  // holds no other byte below 0x20 there.
  static bool StartsCode(char c) { return static_cast<unsigned char>(c) < 0x20; }
  // The place among the key texts of the code of bytes first and second.
  static std::size_t CodeIndex(char first, char second) {
    return static_cast<std::size_t>(static_cast<unsigned char>(first) - 1) * 128 +
           (static_cast<unsigned char>(second) & 0x7F);
  }
};

}  // namespace vyr::output
