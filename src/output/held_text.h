// The store of a held list's text (HeldList): kept in a string while short, then in large
// blocks of memory from the system, with values that repeat held once and keys held as codes,
// and the walks that give the text out whole, with the repeats and keys back in their places.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vyr/base/error.h"
#include "vyr/base/io.h"
#include "vyr/base/word.h"
#include "vyr/output/block.h"
#include "vyr/output/key_codes.h"
#include "vyr/output/text_store.h"

namespace vyr::output {

class HeldText final : public detail::TextStore {
 public:
  // The text is held in pieces of about this size before it goes on in large blocks (or, for
  // a writer that streams it, before each piece is written out), so that a long document
  // never needs one large buffer that grows by copying.
  static constexpr std::size_t kChunk = 64 * 1024;

  using Block = output::Block;

  using Point = TextStore::Point;

  HeldText() {
    spillAt_ = kChunk;
    useOut();
  }
  // The text is written in place: a store stays where it was made.
  HeldText(const HeldText&) = delete;
  HeldText& operator=(const HeldText&) = delete;

  // ---- writing ----

  std::size_t Size() const override { return stored_ + len_; }
  // The text goes on in the blocks: it moves into the first one once, and the text after it is
  // written there.
  void Spill() override;

  // The point at the end of the text.
  Point End() const { return Point{Size(), splices_.size()}; }
  void Rewind(const Point& p) override;
  void Reset() override;

  // ---- values held once ----

  // The number of values held once, and of the repeats of them in the text.
  std::size_t Kept() const { return kept_.size(); }
  std::size_t Repeats() const override { return splices_.size(); }
  // Whether the text after p (a point at the end of the text earlier) can be held once (Keep):
  // it is still in the string or the last block, and neither the texts nor the text have
  // reached their most.
  bool Keepable(const Point& p) const {
    return p.at >= stored_ && kept_.size() < Splices::kMostTexts && Size() < Splices::kMostAt;
  }
  // Whether a repeat of a text held once can come next in the text.
  bool Repeatable() const { return Size() < Splices::kMostAt; }
  // Holds the text after p (of which Keepable is true) once, the repeats inside it written out,
  // and puts a repeat of it in its place; a comma right after p stays in the text. The index
  // of the text held.
  uint32_t Keep(const Point& p);
  // A repeat of the text of index text, next in the text.
  void Repeat(uint32_t text) { splices_.push_back(Splice{Size(), text}); }

  // ---- keys held as codes ----

  // Keys held as codes (see KeyCodeForm::PutCode).
  // The texts the key codes stand for, as a compact encoder writes them ("key":), code 1 first.
  const std::vector<std::string>& KeyTexts() const { return keyTexts_; }
  // The code of a plain key held from now on as two bytes (see PutCode); 0 when there are no
  // more codes.
  uint16_t AddKeyCode(std::string_view key);

  // ---- reading ----

  // Calls each(piece, kept) for the pieces of the whole text in order, with the repeats in
  // their places (kept the index of the held text, else -1), until it returns false; the keys
  // are left as codes. Each is called in place, not through a std::function: a long list has
  // a piece or two for every item.
  template <class Each>
  void EachPiece(Each&& each) const {
    EachPieceBetween(Point{}, End(), each);
  }
  // The same over the text from one point to another (the whole text is from Point{} to End()).
  template <class Each>
  void EachPieceBetween(const Point& from, const Point& to, Each&& each) const;
  // The whole text with the keys that codes stand for in their places, from the pieces of
  // EachPiece in order; each gets the text written.
  void Uncoded(const std::function<bool(std::string_view)>& each) const;
  // The whole text, held in the string from now on, the repeats and codes written out.
  const std::string& Str() override;
  std::string Take() override;
  base::Error WriteTo(base::Writer& w, std::string_view suffix) const override;

 private:
  void Grow(std::size_t n) override;
  // buf_ and cap_ for the text in out_.
  void useOut() {
    buf_ = out_.data();
    cap_ = out_.size();
  }
  // Ends cur_ and goes on in a new block with room for n bytes.
  void nextBlock(std::size_t n);

  // The text of a short document, or the piece not yet written out: its first len_ bytes,
  // then room to write into.
  std::string out_;
  // The text, once longer than out_ holds, kept in large blocks whose memory is taken from the
  // system a part at a time instead of a page at a time. The text is written straight into
  // the last one (cur_); the others (blocks_) are full.
  std::vector<Block> blocks_;
  std::size_t stored_ = 0;  // the bytes in blocks_
  Block cur_;               // none while the text is in out_
  // Where the text is written (buf_, len_, cap_): the end of the text (out_ or cur_) is its
  // first len_ bytes, with room for cap_ (the bytes of cur_ present, in cur_). The text goes
  // into the first block at kChunk (spillAt_), and on in the blocks from then on.
  // The repeated values in the text: before the held byte at (at the end, for the length of
  // the text) comes the kept text of index text.
  struct Splice {
    std::size_t at;
    uint32_t text;
  };
  // The splices, eight bytes each, in chunks that are never copied and whose pages are made
  // present a part at a time: a long list holds hundreds of thousands of them, and memory
  // touched for the first time costs more than writing it.
  class Splices {
   public:
    // What an entry holds: at below 2^40, text below 2^24.
    static constexpr std::size_t kMostAt = std::size_t{1} << 40;
    static constexpr std::size_t kMostTexts = std::size_t{1} << 24;
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    Splice operator[](std::size_t i) const {
      uint64_t v = 0;
      std::memcpy(&v, chunks_[i / kPerChunk].data() + i % kPerChunk * sizeof v, sizeof v);
      return Splice{static_cast<std::size_t>(v >> 24), static_cast<uint32_t>(v & 0xFFFFFF)};
    }
    void push_back(Splice s);
    // Drops the splices from n on.
    void resize(std::size_t n);
    void clear() { resize(0); }

   private:
    static constexpr std::size_t kPerChunk = 32 * 1024;
    static constexpr std::size_t kPerPart = 4 * 1024;
    std::vector<Block> chunks_;
    std::size_t size_ = 0;
  };
  Splices splices_;
  std::vector<std::string> kept_;
  std::vector<std::string> keyTexts_;
};

template <class Each>
void HeldText::EachPieceBetween(const Point& from, const Point& to, Each&& each) const {
  std::size_t next = from.repeats;  // the first splice not yet written
  std::size_t pos = 0;              // where the piece being walked starts in the held text
  auto walk = [&](const char* data, std::size_t size) {
    const std::size_t start = pos;
    pos += size;
    if (pos < from.at || start > to.at) return true;
    std::size_t done = std::max(from.at, start) - start;
    const std::size_t stop = std::min(to.at, pos) - start;
    for (; next < to.repeats && splices_[next].at <= pos; ++next) {
      const Splice s = splices_[next];
      std::size_t at = s.at - start;
      if (at > done && !each(std::string_view(data + done, at - done), int64_t{-1})) return false;
      if (!each(std::string_view(kept_[s.text]), static_cast<int64_t>(s.text))) return false;
      done = at;
    }
    return stop <= done || each(std::string_view(data + done, stop - done), int64_t{-1});
  };
  for (const Block& b : blocks_) {
    if (!walk(b.data(), b.size)) return;
  }
  walk(buf_, len_);
}

}  // namespace vyr::output
