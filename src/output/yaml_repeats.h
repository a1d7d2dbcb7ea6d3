// The values that a held text holds once for all their repeats, as the YAML of a list meets
// them: each one's text, and its YAML for each place it was written in (its indent, and whether
// its first line follows what the line holds already). A value's lines depend on nothing but
// its text and its place, so a later repeat in the same place is a copy of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "vyr/base/plain.h"

namespace vyr::output::detail {

class YamlRepeats {
 public:
  // What the mark of a repeat in the text being read can name.
  static constexpr std::size_t kMost = std::size_t{1} << 24;

  std::size_t size() const { return repeats_.size(); }
  // The text of repeat k, which stays where it is until the end.
  std::string_view Text(std::size_t k) const { return repeats_[k].text; }
  void SetText(std::size_t k, std::string_view text) {
    if (k >= repeats_.size()) repeats_.resize(k + 1);
    repeats_[k].text = text;
  }

  // Appends repeat k's YAML at place to out: false when it was not written there before.
  bool CopyTo(std::string& out, uint32_t k, uint32_t place) const {
    for (uint32_t e = repeats_[k].written; e != kEnd; e = written_[e].next) {
      if (written_[e].place == place) {
        out.append(writtenText_, written_[e].at, written_[e].len);
        return true;
      }
    }
    return false;
  }
  // Keeps yaml as repeat k's YAML at place, unless the copies kept have reached their most.
  void Keep(uint32_t k, uint32_t place, std::string_view yaml) {
    if (writtenText_.size() + yaml.size() > kMostWritten || written_.size() >= kEnd) return;
    Repeat& r = repeats_[k];
    written_.push_back(Written{static_cast<uint32_t>(writtenText_.size()),
                               static_cast<uint32_t>(yaml.size()), place, r.written});
    r.written = static_cast<uint32_t>(written_.size() - 1);
    writtenText_.append(yaml);
  }

 private:
  static constexpr uint32_t kEnd = std::numeric_limits<uint32_t>::max();
  // The bytes of repeated values' YAML kept: a list's items share a few records, and a list
  // whose repeats are many and seldom written again keeps no more than this.
  static constexpr std::size_t kMostWritten = base::kPlain ? 0 : 32 * 1024 * 1024;

  // Per repeated value: its text and the first of the places it was written in.
  struct Repeat {
    std::string_view text;
    uint32_t written = kEnd;
  };
  std::vector<Repeat> repeats_;
  // A repeated value's YAML in one place, in writtenText_; the next place of the same value.
  struct Written {
    uint32_t at, len, place, next;
  };
  std::vector<Written> written_;
  std::string writtenText_;
};

}  // namespace vyr::output::detail
