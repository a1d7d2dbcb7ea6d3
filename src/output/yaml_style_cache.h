// The style of a text as the YAML writer chooses it, kept per text for the texts that repeat
// (a status, a location's name), so that each is looked at once while it stays in the table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vyr/base/plain.h"
#include "vyr/output/yaml.h"

namespace vyr::output::detail {

class YamlStyleCache {
 public:
  YamlStyle style(std::string_view s) {
    if (base::kPlain || s.size() > kLongest) return ChooseYamlStyle(s);
    uint64_t h = 1469598103934665603ull;
    for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    Slot& slot = slots_[h % kSlots];
    if (slot.filled && slot.text == s) return slot.style;
    slot.text.assign(s);
    slot.style = ChooseYamlStyle(s);
    slot.filled = true;
    return slot.style;
  }

 private:
  static constexpr std::size_t kLongest = 64;
  static constexpr std::size_t kSlots = 2039;
  struct Slot {
    std::string text;
    YamlStyle style = YamlStyle::kPlain;
    bool filled = false;
  };
  std::vector<Slot> slots_ = std::vector<Slot>(kSlots);
};

}  // namespace vyr::output::detail
