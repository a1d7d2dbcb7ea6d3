// Text helpers: quoting, UTF-8, trimming.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vyr::base {

// A double-quoted, escaped form of s: printable characters stay, others become
// \n, \t, \xNN (invalid bytes), \uNNNN or \UNNNNNNNN.
std::string Quote(std::string_view s);

// The escape that JSON, TOML and Quote share for c: \" \\ \b \f \n \r \t; empty for any
// other character.
constexpr std::string_view ShortEscape(char32_t c) {
  switch (c) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\b':
      return "\\b";
    case '\f':
      return "\\f";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      return {};
  }
}

// Removes leading and trailing white space (blank, \t, \n, \v, \f, \r).
std::string_view TrimSpace(std::string_view s);

// Splits at every occurrence of sep; an empty input gives one empty piece.
std::vector<std::string> Split(std::string_view s, std::string_view sep);

std::string Join(const std::vector<std::string>& parts, std::string_view sep);
std::string Join(std::span<const std::string_view> parts, std::string_view sep);
// The words as a list of choices: "a", "a or b", "a, b or c".
std::string JoinChoices(std::span<const std::string_view> words);

std::string ToLower(std::string_view s);
std::string ToUpper(std::string_view s);
// Whether a and b are equal when ASCII letters are folded to lower case (other bytes as they are).
bool EqualFold(std::string_view a, std::string_view b);

bool HasPrefix(std::string_view s, std::string_view prefix);
bool HasSuffix(std::string_view s, std::string_view suffix);

// Decodes one UTF-8 sequence at s[i]; returns the code point (0xFFFD for an invalid
// byte) and sets len to the bytes taken (1 for an invalid byte).
char32_t DecodeRune(std::string_view s, std::size_t i, std::size_t* len);
void AppendRune(std::string& out, char32_t r);
// Number of code points (an invalid byte counts as one).
std::size_t RuneCount(std::string_view s);

}  // namespace vyr::base
