// Text from elsewhere (the API, a file) made safe to show on a terminal in human output.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vyr::base {

// The controls a layout may keep, since it uses them itself: line feeds in an error's lines,
// tabs where they only separate words.
struct VisibleKeep {
  bool lineFeed = false;
  bool tab = false;
};

// Appends s as a terminal shows it without being steered by it: every control character
// (U+0000 to U+001F, U+007F, U+0080 to U+009F) and every bidirectional formatting character
// (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) as a backslash and x with two,
// or u with four, lower-case hexadecimal digits (\x1b, \u202e), each byte that is not part of
// valid UTF-8 as U+FFFD. Every other character is appended as it is, so text without such
// characters is unchanged and the visible form's width is its length.
void AppendVisible(std::string& out, std::string_view s, VisibleKeep keep = {});
// Whether s holds only printable ASCII (U+0020 to U+007E), which AppendVisible appends as it
// is whatever it keeps.
bool ShownAsIs(std::string_view s);
std::string Visible(std::string_view s, VisibleKeep keep = {});

// The columns s takes on a terminal: two for each wide character (the East Asian scripts'
// ideographs and syllables, full-width forms, most emoji), one for every other code point.
// Combining and zero-width characters count one too: a line measured so may come out short,
// never too long.
std::size_t DisplayColumns(std::string_view s);

// The longest start of s, whole UTF-8 sequences, that takes at most columns columns.
std::string_view CutToColumns(std::string_view s, std::size_t columns);

}  // namespace vyr::base
