// The store of a JSON encoder's held text: its string and blocks, the values held once and
// the keys held as codes, and the walks that give the text out.
#include "output/held_text.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace vyr::output {

void HeldText::Grow(std::size_t n) {
  if (cur_.data() != nullptr) {
    if (cur_.capacity() - len_ < n) return nextBlock(n);
    cap_ = cur_.Reserve(len_ + n);
    return;
  }
  // Doubling keeps the copies few; the bytes past len_ are only room.
  std::size_t size = out_.size() * 2;
  if (size < len_ + n) size = len_ + n;
  if (size < 256) size = 256;
  out_.resize(size);
  useOut();
}

// A long document grows by blocks from 1 MB to 4 MB (Block::kHuge), so that it takes few of them.
constexpr std::size_t kFirstBlock = 1024 * 1024;

void HeldText::nextBlock(std::size_t n) {
  // What cur_ has no room for starts the next block; the rest of cur_ stays unused.
  cur_.size = len_;
  stored_ += len_;
  std::size_t cap = std::min(cur_.capacity() * 2, Block::kHuge);
  blocks_.push_back(std::move(cur_));
  cur_ = Block(std::max(cap, n));
  buf_ = cur_.data();
  len_ = 0;
  cap_ = cur_.Reserve(n);
}

void HeldText::Spill() {
  // The held text outgrows out_: it moves into the first block once, and the text after it
  // is written there.
  cur_ = Block(std::max(kFirstBlock, len_));
  cur_.Append(buf_, len_);
  buf_ = cur_.data();
  cap_ = cur_.present();
  spillAt_ = static_cast<std::size_t>(-1);
  std::string().swap(out_);
}

const std::string& HeldText::Str() {
  if (cur_.data() != nullptr || !splices_.empty() || !keyTexts_.empty()) {
    std::string all;
    all.reserve(stored_ + len_);
    Uncoded([&](std::string_view piece) {
      all += piece;
      return true;
    });
    blocks_.clear();
    stored_ = 0;
    cur_ = Block();
    spillAt_ = kChunk;
    splices_.clear();
    out_ = std::move(all);
    len_ = out_.size();
  } else {
    out_.resize(len_);
  }
  useOut();
  return out_;
}

std::string HeldText::Take() {
  Str();
  std::string text = std::move(out_);
  out_ = std::string();
  len_ = 0;
  useOut();
  return text;
}

base::Error HeldText::WriteTo(base::Writer& w, std::string_view suffix) const {
  if (!splices_.empty() || !keyTexts_.empty()) {
    base::Error err;
    Uncoded([&](std::string_view piece) {
      err = w.Write(piece);
      return !err;
    });
    if (err || suffix.empty()) return err;
    return w.Write(suffix);
  }
  for (const Block& b : blocks_) {
    if (base::Error err = w.Write(std::string_view(b.data(), b.size))) return err;
  }
  std::string_view last(buf_, len_);
  if (suffix.empty()) return w.Write(last);
  if (last.size() < kChunk) {
    std::string joined(last);
    joined += suffix;
    return w.Write(joined);
  }
  if (base::Error err = w.Write(last)) return err;
  return w.Write(suffix);
}

void HeldText::Rewind(const Point& p) {
  if (p.at >= stored_) {
    len_ = p.at - stored_;
  } else {
    // The point lies in a full block: the blocks after it go, and the text goes on in it
    // from the point.
    while (true) {
      Block& b = blocks_.back();
      stored_ -= b.size;
      if (stored_ <= p.at) break;
      blocks_.pop_back();
    }
    cur_ = std::move(blocks_.back());
    blocks_.pop_back();
    buf_ = cur_.data();
    len_ = p.at - stored_;
    cap_ = cur_.present();
  }
  splices_.resize(p.repeats);
}

void HeldText::Reset() {
  len_ = 0;
  blocks_.clear();
  stored_ = 0;
  cur_ = Block();
  spillAt_ = kChunk;
  useOut();
  splices_.clear();
  kept_.clear();
  keyTexts_.clear();
}

void HeldText::Splices::push_back(Splice s) {
  if (size_ % kPerChunk == 0 && size_ / kPerChunk == chunks_.size()) {
    chunks_.emplace_back(kPerChunk * sizeof(uint64_t));
  }
  char* chunk = chunks_[size_ / kPerChunk].data();
  std::size_t i = size_ % kPerChunk;
  if (i % kPerPart == 0) {
    // The pages of the next part in one call rather than a fault each.
#if defined(MADV_POPULATE_WRITE) && !defined(VYR_PLAIN)
    madvise(chunk + i * sizeof(uint64_t), kPerPart * sizeof(uint64_t), MADV_POPULATE_WRITE);
#endif
  }
  uint64_t v = (static_cast<uint64_t>(s.at) << 24) | s.text;
  std::memcpy(chunk + i * sizeof(uint64_t), &v, sizeof v);
  ++size_;
}

void HeldText::Splices::resize(std::size_t n) {
  if (n >= size_) return;
  size_ = n;
  // A chunk begun stays for the splices to come.
  chunks_.resize((n + kPerChunk - 1) / kPerChunk);
}

uint32_t HeldText::Keep(const Point& p) {
  // The value's text moves from the held text into a kept one (with the repeats inside it
  // written out), and a repeat takes its place. The comma before an element stays.
  std::size_t start = p.at - stored_;
  if (start < len_ && buf_[start] == ',') ++start;
  std::string text;
  std::size_t from = start;
  for (std::size_t i = p.repeats; i < splices_.size(); ++i) {
    std::size_t at = splices_[i].at - stored_;
    text.append(buf_ + from, at - from);
    text += kept_[splices_[i].text];
    from = at;
  }
  text.append(buf_ + from, len_ - from);
  auto index = static_cast<uint32_t>(kept_.size());
  kept_.push_back(std::move(text));
  len_ = start;
  splices_.resize(p.repeats);
  splices_.push_back(Splice{stored_ + len_, index});
  return index;
}

uint16_t HeldText::AddKeyCode(std::string_view key) {
  if (keyTexts_.size() >= KeyCodeForm::kMostCodes) return 0;
  std::string text;
  text.reserve(key.size() + 3);
  text += '"';
  text += key;
  text += "\":";
  keyTexts_.push_back(std::move(text));
  return static_cast<uint16_t>(keyTexts_.size());
}

void HeldText::Uncoded(const std::function<bool(std::string_view)>& each) const {
  if (keyTexts_.empty()) {
    EachPiece([&](std::string_view piece, int64_t) { return each(piece); });
    return;
  }
  // Codes are put back through a small buffer; a code may be split between two pieces.
  std::string buf;
  buf.reserve(kChunk + 64);
  char first = 0;  // the first byte of a split code
  bool ok = true;
  auto key = [&](char a, char b) -> const std::string& {
    return keyTexts_[KeyCodeForm::CodeIndex(a, b)];
  };
  EachPiece([&](std::string_view piece, int64_t) {
    std::size_t i = 0;
    if (first != 0 && !piece.empty()) {
      buf += key(first, piece[0]);
      first = 0;
      i = 1;
    }
    std::size_t run = i;
    for (; i < piece.size(); ++i) {
      if (!KeyCodeForm::StartsCode(piece[i])) continue;
      buf.append(piece.data() + run, i - run);
      if (i + 1 == piece.size()) {
        first = piece[i];
        run = i + 1;
        break;
      }
      buf += key(piece[i], piece[i + 1]);
      run = ++i + 1;
    }
    if (run < piece.size()) buf.append(piece.data() + run, piece.size() - run);
    if (buf.size() >= kChunk) {
      ok = each(buf);
      buf.clear();
    }
    return ok;
  });
  if (ok && !buf.empty()) each(buf);
}

}  // namespace vyr::output
