// The YAML of a held list's compact text (HeldList::WriteYamlTo): the walk over the text,
// piece by piece and part by part, that hands each whole element of the outermost array to be
// read and written, on one thread or, for a long text, on two.
#include "output/yaml_held.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "output/held_parts.h"
#include "output/held_text.h"
#include "output/parts.h"
#include "output/yaml_text.h"
#include "vyr/base/errors.h"
#include "vyr/base/plain.h"
#include "vyr/output/held_list.h"

namespace vyr::output {

namespace detail {

HeldYaml::HeldYaml(base::Writer& w, const std::vector<std::string>& keyTexts) : w_(&w) {
  // A coded key's text is "key": with a plain key; its name, its place among all the codes'
  // names and its YAML form are found once.
  names_.reserve(keyTexts.size());
  for (const std::string& t : keyTexts)
    names_.push_back(std::string_view(t).substr(1, t.size() - 3));
  std::vector<uint32_t> order(names_.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return heldKeyBefore(names_[a], names_[b]); });
  rank_.resize(names_.size());
  for (uint32_t i = 0; i < order.size(); ++i) rank_[order[i]] = i;
  keyYaml_.resize(names_.size());
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (complexKey(names_[i])) continue;
    appendText(keyYaml_[i], names_[i], 0);
    keyYaml_[i] += ':';
  }
  out_.reserve(kFlushAt + 4096);
}

[[gnu::always_inline]] inline base::Error HeldYaml::Feed(std::string_view piece, int64_t kept) {
  if (kept < 0 || static_cast<uint64_t>(kept) >= YamlRepeats::kMost) {
    buf_.append(piece);
  } else {
    const auto k = static_cast<std::size_t>(kept);
    repeats_.SetText(k, piece);
    const char mark[kRepeatMarkSize] = {kRepeatMark, static_cast<char>(k & 0xFF),
                                        static_cast<char>((k >> 8) & 0xFF),
                                        static_cast<char>((k >> 16) & 0xFF)};
    buf_.append(mark, kRepeatMarkSize);
  }
  if (buf_.size() - pos_ < need_) return {};
  return drain(false);
}

void HeldYaml::BeginPart(bool first, base::Writer& w) {
  w_ = &w;
  buf_.clear();
  pos_ = 0;
  need_ = kFeedAt;
  state_ = first ? State::kStart : State::kAfter;
  out_.clear();
}

base::Error HeldYaml::EndPart(bool last) {
  if (base::Error err = drain(true)) return err;
  if (state_ != (last ? State::kDone : State::kAfter)) return bad();
  if (out_.empty()) return {};
  base::Error err = w_->Write(out_);
  out_.clear();
  return err;
}

base::Error HeldYaml::bad() const { return base::Errorf("the list's text cannot be read as JSON"); }

base::Error HeldYaml::drain(bool last) {
  in_ = buf_;
  whole_ = false;
  while (state_ != State::kDone) {
    skipBlanks();
    if (pos_ >= buf_.size()) break;
    char c = in_[pos_];
    if (state_ == State::kStart) {
      if (c == kRepeatMark && buf_.size() - pos_ >= kRepeatMarkSize) {
        // The whole list held as one repeated value: read in its place.
        const uint32_t k = markIndex(pos_);
        if (k >= repeats_.size()) return bad();
        buf_.replace(pos_, kRepeatMarkSize, repeats_.Text(k));
        in_ = buf_;
        continue;
      }
      if (c != '[') return bad();
      ++pos_;
      state_ = State::kFirst;
      continue;
    }
    if (state_ == State::kFirst) {
      if (c == ']') {
        ++pos_;
        out_ += "[]\n";
        state_ = State::kDone;
        break;
      }
      state_ = State::kElement;
      continue;
    }
    if (state_ == State::kAfter) {
      ++pos_;
      if (c == ']') {
        state_ = State::kDone;
      } else if (c == ',') {
        state_ = State::kElement;
      } else {
        return bad();
      }
      continue;
    }
    // One element: read whole, or left for more text.
    nodes_.clear();
    keys_.clear();
    const std::size_t start = pos_;
    uint32_t root = 0;
    Read r = value(root);
    if (r == Read::kBad) return bad();
    if (r == Read::kShort) {
      pos_ = start;
      break;
    }
    if (base::Error err = element(root)) return err;
    state_ = State::kAfter;
    if (out_.size() >= kFlushAt) {
      if (base::Error err = w_->Write(out_)) return err;
      out_.clear();
    }
  }
  if (last) return {};
  // The text read is dropped; what is left of an element waits for at least twice as much.
  std::size_t left = buf_.size() - pos_;
  buf_.erase(0, pos_);
  pos_ = 0;
  need_ = std::max(kFeedAt, 2 * left);
  return {};
}

}  // namespace detail

namespace {

// Below this much held text (a list of some 2,500 servers) one thread writes its YAML in less
// time than a second one takes to start and to get the memory it writes into.
constexpr std::size_t kYamlInPartsFrom =
    base::kPlain ? static_cast<std::size_t>(-1) : 2 * 1024 * 1024;

}  // namespace

bool HeldList::writeYamlInParts(base::Writer& w, base::Error& err) const {
  const std::vector<Settled> cuts = partCuts(kYamlInPartsFrom);
  if (cuts.empty()) return false;
  // Part i through yaml, which knows the repeated values and texts of the parts it wrote.
  auto write = [&](detail::HeldYaml& yaml, std::size_t i, base::Writer& to) {
    yaml.BeginPart(i == 0, to);
    base::Error failed;
    eachPieceOfPart(cuts, i, [&](std::string_view piece, int64_t kept) {
      failed = yaml.Feed(piece, kept);
      return !failed;
    });
    if (failed) return failed;
    return yaml.EndPart(i == cuts.size());
  };
  detail::HeldYaml theirs(w, held_->KeyTexts());
  detail::Parts parts(cuts.size() + 1,
                      [&](std::size_t i, base::Writer& to) { return write(theirs, i, to); });
  if (!parts.Start()) return false;
  detail::HeldYaml mine(w, held_->KeyTexts());
  for (std::size_t i = 0; i < parts.Count(); ++i) {
    if (!parts.Theirs(i) || !parts.WritePart(i, w, err)) err = write(mine, i, w);
    if (err) break;
  }
  return true;
}

base::Error HeldList::WriteYamlTo(base::Writer& w) const {
  if (base::Error err; writeYamlInParts(w, err)) return err;
  detail::HeldYaml yaml(w, held_->KeyTexts());
  base::Error err;
  held_->EachPiece([&](std::string_view piece, int64_t kept) {
    err = yaml.Feed(piece, kept);
    return !err;
  });
  if (err) return err;
  return yaml.Finish();
}

}  // namespace vyr::output
