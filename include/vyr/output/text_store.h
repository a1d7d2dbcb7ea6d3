// The text an encoder writes, behind the room it writes into: the JSON encoder's own string, or
// a held list's blocks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "vyr/base/error.h"
#include "vyr/base/io.h"
#include "vyr/base/word.h"

namespace vyr::output {

namespace detail {

// Where an encoder's text goes. Its end is room written in place, as much as the store has made
// ready (Grow makes more); the store decides what becomes of the text before it.
class TextStore {
 public:
  // A point in the text: its length there, repeats aside, and the number of values held once
  // (see HeldList) before it.
  struct Point {
    std::size_t at = 0;
    std::size_t repeats = 0;
  };

  // n bytes of room at the end of the text, counted as text: the caller fills them.
  char* Room(std::size_t n) {
    if (cap_ - len_ < n) Grow(n);
    char* p = buf_ + len_;
    len_ += n;
    return p;
  }
  void Put(char c) { *Room(1) = c; }
  void Put(std::string_view s) { base::CopyBytes(Room(s.size()), s.data(), s.size()); }
  // Takes back the last n bytes of the text: room asked for to spare.
  void Unput(std::size_t n) { len_ -= n; }
  // Whether the text at its end has reached the length at which it goes on elsewhere, before
  // the next value (Spill, or the encoder's sink).
  bool Full() const { return len_ >= spillAt_; }
  // The text at the end, and forgetting it, for a text written out in pieces.
  std::string_view Pending() const { return std::string_view(buf_, len_); }
  void Clear() { len_ = 0; }

  // The length of the text, repeats aside, and the repeats in it.
  virtual std::size_t Size() const { return len_; }
  virtual std::size_t Repeats() const { return 0; }
  // Takes back the text after p (a point at the end of the text earlier).
  virtual void Rewind(const Point& p) { len_ = p.at; }
  // The text at the end goes on elsewhere once Full.
  virtual void Spill() {}
  // Empties the text.
  virtual void Reset() = 0;
  // The whole text, and the same taken out of the store, which is then empty.
  virtual const std::string& Str() = 0;
  virtual std::string Take() = 0;
  // Writes the whole text to w, then suffix.
  virtual base::Error WriteTo(base::Writer& w, std::string_view suffix) const = 0;

 protected:
  TextStore() = default;
  TextStore(const TextStore&) = delete;
  TextStore& operator=(const TextStore&) = delete;
  ~TextStore() = default;
  virtual void Grow(std::size_t n) = 0;

  char* buf_ = nullptr;
  std::size_t len_ = 0;
  std::size_t cap_ = 0;
  std::size_t spillAt_ = static_cast<std::size_t>(-1);
};

}  // namespace detail

}  // namespace vyr::output
