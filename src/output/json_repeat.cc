// The values of a JSON document held once however often they repeat, and the walk over the
// held text that puts them back in their places.
#include <sys/mman.h>

#include <algorithm>
#include <cstring>

#include "vyr/output/json.h"

namespace vyr::output {

namespace {

// Each kind is tried on this many values first; from then on it is kept only while at
// least half of its values are repeats, so that the texts of a kind whose values are mostly
// new are not copied for nothing.
constexpr uint32_t kTrial = 64;
// The source texts kept per kind: a list's items share few values of any one kind.
constexpr std::size_t kSources = 16;
// Shorter values cost less to write again than a repeat costs to hold and to find.
constexpr std::size_t kShortest = 64;

}  // namespace

template <class Kind>
std::size_t JsonEncoder::kindIndex(const std::vector<Kind>& kinds, KindSlots& slots,
                                   const void* kind) {
  // A list asks for a few kinds over and over, nested in each other: each is found again
  // through a small table by a hash of its pointer.
  auto bits = static_cast<uint64_t>(reinterpret_cast<std::uintptr_t>(kind));
  uint32_t& slot = slots[(bits * 0x9E3779B97F4A7C15u) >> 60];
  if (slot < kinds.size() && kinds[slot].kind == kind) return slot;
  std::size_t i = 0;
  while (i < kinds.size() && kinds[i].kind != kind) ++i;
  slot = static_cast<uint32_t>(i);
  return i;
}

JsonEncoder::RepeatKind* JsonEncoder::admitted(RepeatKind& k) {
  return k.tries >= kTrial && k.hits * 2 < k.tries ? nullptr : &k;
}

JsonEncoder::RepeatKind* JsonEncoder::keeping(const void* kind) {
  std::size_t i = kindIndex(kinds_, kindSlots_, kind);
  if (i == kinds_.size()) kinds_.emplace_back().kind = kind;
  return admitted(kinds_[i]);
}

void JsonEncoder::Splices::push_back(Splice s) {
  if (size_ % kPerChunk == 0 && size_ / kPerChunk == chunks_.size()) {
    chunks_.emplace_back(kPerChunk * sizeof(uint64_t));
  }
  char* chunk = chunks_[size_ / kPerChunk].data();
  std::size_t i = size_ % kPerChunk;
  if (i % kPerPart == 0) {
    // The pages of the next part in one call rather than a fault each.
#if defined(MADV_POPULATE_WRITE)
    madvise(chunk + i * sizeof(uint64_t), kPerPart * sizeof(uint64_t), MADV_POPULATE_WRITE);
#endif
  }
  uint64_t v = (static_cast<uint64_t>(s.at) << 24) | s.text;
  std::memcpy(chunk + i * sizeof(uint64_t), &v, sizeof v);
  ++size_;
}

void JsonEncoder::Splices::resize(std::size_t n) {
  if (n >= size_) return;
  size_ = n;
  // A chunk begun stays for the splices to come.
  chunks_.resize((n + kPerChunk - 1) / kPerChunk);
}

std::size_t JsonEncoder::RepeatOf(const void* kind, std::string_view rest) {
  if (!WritesTextAsRead() || sink_ != nullptr) return 0;
  if (stored_ + len_ >= Splices::kMostAt) return 0;
  RepeatKind* k = keeping(kind);
  if (k == nullptr) return 0;
  ++k->tries;
  for (const auto& [source, text] : k->sources) {
    if (source.size() > rest.size() ||
        std::memcmp(source.data(), rest.data(), source.size()) != 0) {
      continue;
    }
    ++k->hits;
    beforeValue();
    splices_.push_back(Splice{stored_ + len_, text});
    return source.size();
  }
  return 0;
}

void JsonEncoder::KeepRepeat(const void* kind, std::string_view source, const Mark& mark) {
  if (!WritesTextAsRead() || sink_ != nullptr || source.size() < kShortest) return;
  // A value whose text went on into the blocks is left where it is.
  if (mark.size < stored_ || err_) return;
  if (kept_.size() >= Splices::kMostTexts || stored_ + len_ >= Splices::kMostAt) return;
  RepeatKind* k = keeping(kind);
  if (k == nullptr) return;
  // The value's text moves from the held text into a kept one (with the repeats inside it
  // written out), and a repeat takes its place. The comma before an element stays.
  std::size_t start = mark.size - stored_;
  if (start < len_ && buf_[start] == ',') ++start;
  std::string text;
  std::size_t from = start;
  for (std::size_t i = mark.repeats; i < splices_.size(); ++i) {
    std::size_t at = splices_[i].at - stored_;
    text.append(buf_ + from, at - from);
    text += kept_[splices_[i].text];
    from = at;
  }
  text.append(buf_ + from, len_ - from);
  auto index = static_cast<uint32_t>(kept_.size());
  kept_.push_back(std::move(text));
  len_ = start;
  splices_.resize(mark.repeats);
  splices_.push_back(Splice{stored_ + len_, index});
  if (k->sources.size() < kSources) {
    k->sources.emplace_back(std::string(source), index);
  } else {
    k->sources[k->slot] = {std::string(source), index};
    k->slot = static_cast<uint32_t>((k->slot + 1) % kSources);
  }
}

void JsonEncoder::eachPiece(const std::function<bool(std::string_view, int64_t)>& each) const {
  eachPieceBetween(Settled{}, Settled{stored_ + len_, splices_.size()}, each);
}

void JsonEncoder::eachPieceBetween(
    const Settled& from, const Settled& to,
    const std::function<bool(std::string_view, int64_t)>& each) const {
  std::size_t next = from.repeats;  // the first splice not yet written
  std::size_t pos = 0;              // where the piece being walked starts in the held text
  auto walk = [&](const char* data, std::size_t size) {
    const std::size_t start = pos;
    pos += size;
    if (pos < from.at || start > to.at) return true;
    std::size_t done = std::max(from.at, start) - start;
    const std::size_t stop = std::min(to.at, pos) - start;
    for (; next < to.repeats && splices_[next].at <= pos; ++next) {
      std::size_t at = splices_[next].at - start;
      if (at > done && !each(std::string_view(data + done, at - done), -1)) return false;
      if (!each(kept_[splices_[next].text], splices_[next].text)) return false;
      done = at;
    }
    return stop <= done || each(std::string_view(data + done, stop - done), -1);
  };
  for (const Block& b : blocks_) {
    if (!walk(b.data(), b.size)) return;
  }
  walk(buf_, len_);
}

void JsonIndenter::FeedValue(std::string_view text, Indented& kept) {
  // Only a value that starts a line or follows a key is written the same at the same depth;
  // the first element of an array gets its line break from the bracket.
  if (opened_ || escaped_ || inString_ || code_ != 0) return Feed(text);
  if (kept.depth == depth_) {
    std::memcpy(room(kept.text.size()), kept.text.data(), kept.text.size());
    return;
  }
  // Indented as any text is, and kept from the buffer unless the buffer was written out
  // meanwhile.
  std::size_t start = len_;
  std::size_t flushes = flushes_;
  Feed(text);
  if (flushes_ != flushes) return;
  kept.text.assign(buf_.data() + start, len_ - start);
  kept.depth = depth_;
}

}  // namespace vyr::output

namespace vyr::output {

namespace {

// The codes that two bytes can stand for: a first byte from 0x01 to 0x1F (a control
// character, which JSON text holds only escaped) and a second from 0x80 up (which the
// indenter copies and looks at no further).
constexpr std::size_t kMostCodes = 31 * 128;

}  // namespace

uint16_t* JsonEncoder::KeyCodes(const void* kind, std::size_t n) {
  if (!WritesTextAsRead() || sink_ != nullptr) return nullptr;
  std::size_t i = kindIndex(codedKinds_, codedSlots_, kind);
  if (i == codedKinds_.size()) {
    CodedKind& k = codedKinds_.emplace_back();
    k.kind = kind;
    k.codes.assign(n, kNoCode);
  }
  return codedKinds_[i].codes.data();
}

uint16_t JsonEncoder::KeyCode(std::string_view key) {
  if (keyTexts_.size() >= kMostCodes) return 0;
  std::string text;
  text.reserve(key.size() + 3);
  text += '"';
  text += key;
  text += "\":";
  keyTexts_.push_back(std::move(text));
  return static_cast<uint16_t>(keyTexts_.size());
}

void JsonEncoder::uncoded(const std::function<bool(std::string_view)>& each) const {
  if (keyTexts_.empty()) {
    eachPiece([&](std::string_view piece, int64_t) { return each(piece); });
    return;
  }
  // Codes are put back through a small buffer; a code may be split between two pieces.
  std::string buf;
  buf.reserve(kChunk + 64);
  char first = 0;  // the first byte of a split code
  bool ok = true;
  auto key = [&](char a, char b) -> const std::string& {
    std::size_t i = static_cast<std::size_t>(static_cast<unsigned char>(a) - 1) * 128 +
                    (static_cast<unsigned char>(b) & 0x7F);
    return keyTexts_[i];
  };
  eachPiece([&](std::string_view piece, int64_t) {
    std::size_t i = 0;
    if (first != 0 && !piece.empty()) {
      buf += key(first, piece[0]);
      first = 0;
      i = 1;
    }
    std::size_t run = i;
    for (; i < piece.size(); ++i) {
      if (static_cast<unsigned char>(piece[i]) >= 0x20) continue;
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
