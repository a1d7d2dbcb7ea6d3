// The indenter: compact JSON text, as a compact encoder or a held list writes it, written in the
// indented form on its way out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vyr/base/error.h"
#include "vyr/base/io.h"

namespace vyr::output {

// Writes compact JSON text (as a compact JsonEncoder writes it, given in pieces that may end
// anywhere) in the indented form: a line per member or element, two blanks per level, ": "
// after a key, an empty object or array as it is.
class JsonIndenter {
 public:
  explicit JsonIndenter(base::Writer& w) : w_(w) { buf_.resize(kBuffer); }
  // The same for the text of a held list that holds keys as codes: keys are its key texts
  // (code 1 first), none when it holds none. The text may start depth levels deep, where a
  // value is followed by a comma or by the closing bracket.
  JsonIndenter(base::Writer& w, const std::vector<std::string>& keys, std::size_t depth = 0);
  void Feed(std::string_view text);
  // The indented form of a whole value at the depth it was last written at.
  struct Indented {
    std::size_t depth = static_cast<std::size_t>(-1);
    std::string text;
  };
  // Feeds the text of one whole value, which comes where a value may: its indented form is
  // kept in kept, and copied from there when the value comes again at the same depth.
  void FeedValue(std::string_view text, Indented& kept);
  // Feeds a piece of a held list's text as its store gives it: a repeated value (kept its index
  // in indented) through FeedValue, other text through Feed.
  void FeedPiece(std::string_view text, int64_t kept, std::vector<Indented>& indented) {
    if (kept < 0) return Feed(text);
    FeedValue(text, indented[static_cast<std::size_t>(kept)]);
  }
  // Writes what is left, then suffix; the first write failure.
  base::Error Finish(std::string_view suffix);

 private:
  static constexpr std::size_t kBuffer = 64 * 1024;
  char* room(std::size_t n) {
    if (buf_.size() - len_ < n) flush(n);
    char* p = buf_.data() + len_;
    len_ += n;
    return p;
  }
  void flush(std::size_t need);
  // Feed over the text from begin to end, of which the bytes up to kOver past any byte before
  // end are readable (Feed gives the last bytes of a text from a padded copy).
  void feed(const char* begin, const char* end);
  template <bool kCodes>
  void feedWith(const char* begin, const char* end);
  static constexpr std::size_t kOver = 96;

  base::Writer& w_;
  base::Error err_;
  std::string buf_;
  std::size_t len_ = 0;
  std::size_t depth_ = 0;
  bool inString_ = false;
  bool escaped_ = false;  // the piece ended in a string's backslash
  bool opened_ = false;   // the last byte opened an object or array
  // The texts of the key codes (code 1 first), each with the blank after it, one after the
  // other and 32 blanks after the last, and where each is in it: a key is copied 32 bytes at
  // a time. None when the text holds no codes.
  struct KeyAt {
    uint32_t at;
    uint32_t size;
  };
  std::string keyText_;
  std::vector<KeyAt> keyAt_;
  char code_ = 0;  // the piece ended in the first byte of a key's code
  std::size_t flushes_ = 0;
};

}  // namespace vyr::output
