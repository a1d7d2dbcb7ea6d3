// The tables of values that repeat and of keys held as codes: which values and keys of a
// list the held list holds once (its HeldText keeps them).
#include <cstring>
#include <string>

#include "output/held_text.h"
#include "vyr/base/plain.h"
#include "vyr/output/held_list.h"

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
std::size_t HeldList::kindIndex(const std::vector<Kind>& kinds, KindSlots& slots,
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

HeldList::RepeatKind* HeldList::admitted(RepeatKind& k) {
  return k.tries >= kTrial && k.hits * 2 < k.tries ? nullptr : &k;
}

HeldList::RepeatKind* HeldList::keeping(const void* kind) {
  std::size_t i = kindIndex(kinds_, kindSlots_, kind);
  if (i == kinds_.size()) kinds_.emplace_back().kind = kind;
  return admitted(kinds_[i]);
}

std::size_t HeldList::RepeatOf(const void* kind, std::string_view rest) {
  if (base::kPlain || !held_->Repeatable()) return 0;
  RepeatKind* k = keeping(kind);
  if (k == nullptr) return 0;
  ++k->tries;
  for (const auto& [source, text] : k->sources) {
    if (source.size() > rest.size() ||
        std::memcmp(source.data(), rest.data(), source.size()) != 0) {
      continue;
    }
    ++k->hits;
    ++found_;
    beforeValue();
    held_->Repeat(text);
    return source.size();
  }
  return 0;
}

void HeldList::KeepRepeat(const void* kind, std::string_view source, const Mark& mark) {
  if constexpr (base::kPlain) return;
  std::size_t slot = kindIndex(kinds_, kindSlots_, kind);
  if (slot == kinds_.size()) kinds_.emplace_back().kind = kind;
  // A kind whose values hold repeats is never written whole: that would hold them again.
  if (found_ > mark.found) kinds_[slot].inner = true;
  if (source.size() < kShortest) return;
  // A value whose text went on into the blocks is left where it is.
  if (!held_->Keepable(detail::TextStore::Point{mark.size, mark.repeats}) || err_) return;
  RepeatKind* k = admitted(kinds_[slot]);
  if (k == nullptr) return;
  // The value's text moves from the held text into a kept one, and a repeat takes its place.
  uint32_t index = held_->Keep(detail::TextStore::Point{mark.size, mark.repeats});
  if (k->sources.size() < kSources) {
    k->sources.emplace_back(std::string(source), index);
  } else {
    k->sources[k->slot] = {std::string(source), index};
    k->slot = static_cast<uint32_t>((k->slot + 1) % kSources);
  }
}

bool HeldList::TriesWhole(const void* kind) {
  if constexpr (base::kPlain) return false;
  std::size_t i = kindIndex(kinds_, kindSlots_, kind);
  if (i == kinds_.size()) return false;
  RepeatKind& k = kinds_[i];
  if (k.tries < kTrial || admitted(k) != nullptr || k.inner) return false;
  // As with repeats: a trial, then only while at least half of the values pass.
  return k.wholeTries < kTrial || k.wholeHits * 2 >= k.wholeTries;
}

void HeldList::TriedWhole(const void* kind, bool whole) {
  std::size_t i = kindIndex(kinds_, kindSlots_, kind);
  if (i == kinds_.size()) return;
  RepeatKind& k = kinds_[i];
  // Counted over the trial only, so that the counts stay small.
  if (k.wholeTries >= kTrial) return;
  ++k.wholeTries;
  if (whole) ++k.wholeHits;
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

uint16_t* HeldList::KeyCodes(const void* kind, std::size_t n) {
  if constexpr (base::kPlain) return nullptr;
  std::size_t i = kindIndex(codedKinds_, codedSlots_, kind);
  if (i == codedKinds_.size()) {
    CodedKind& k = codedKinds_.emplace_back();
    k.kind = kind;
    k.codes.assign(n, kNoCode);
  }
  return codedKinds_[i].codes.data();
}

uint16_t HeldList::KeyCode(std::string_view key) { return held_->AddKeyCode(key); }

}  // namespace vyr::output
