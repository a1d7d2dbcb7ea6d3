#include "cli/resource/resource.h"

#include <ctime>
#include <limits>

namespace vyr::cli {

std::string article(std::string_view noun) {
  constexpr std::string_view kVowels = "aeiouAEIOU";
  bool vowel = !noun.empty() && kVowels.find(noun.front()) != std::string_view::npos;
  return std::string(vowel ? "an " : "a ") + std::string(noun);
}

base::Error notFound(std::string_view noun, std::string_view ref) {
  return base::Errorf("{} not found: {}", noun, ref);
}

std::optional<int64_t> positiveID(std::string_view ref) {
  bool negative = false;
  if (!ref.empty() && (ref.front() == '+' || ref.front() == '-')) {
    negative = ref.front() == '-';
    ref.remove_prefix(1);
  }
  if (ref.empty()) return std::nullopt;
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  uint64_t value = 0;
  for (char ch : ref) {
    if (ch < '0' || ch > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(ch - '0');
    // Past the largest ID the text cannot read as one; stop before the sum can wrap.
    if (value > kMax) return std::nullopt;
  }
  if (negative || value == 0) return std::nullopt;
  return static_cast<int64_t>(value);
}

std::string upperFirst(std::string_view s) {
  std::string out(s);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z')
    out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

std::string createdCell(const base::Time& t) {
  if (t.IsZero()) return "";
  std::string zone;
  std::tm tm = output::LocalTime(t, &zone);
  return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d} {}",
                     static_cast<long>(tm.tm_year) + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min, tm.tm_sec, zone);
}

base::Error checkProtectionLevel(const cmd::Args& args) {
  if (args.size() == 2 && args[1] != "delete") {
    return base::usageErrorf("unknown protection level {} (only \"delete\" is supported)",
                             base::Quote(args[1]));
  }
  return {};
}

base::Result<LabelMap> addLabels(const LabelMap& current, const LabelMap& add, bool overwrite,
                                 std::string_view kind, int64_t id) {
  LabelMap next;
  for (const auto& [key, value] : current) next[key] = value;
  for (const auto& [key, value] : add) {
    if (!overwrite && next.count(key) != 0) {
      return base::usageErrorf("label {} on {} {} already exists (use --overwrite)", key, kind, id);
    }
    next[key] = value;
  }
  return next;
}

base::Result<LabelMap> removeLabels(const LabelMap& current, const std::vector<std::string>& keys,
                                    std::string_view kind, int64_t id) {
  LabelMap next;
  for (const auto& [key, value] : current) next[key] = value;
  for (const std::string& key : keys) {
    auto it = next.find(key);
    if (it == next.end()) {
      return base::usageErrorf("label {} does not exist on {} {}", key, kind, id);
    }
    next.erase(it);
  }
  return next;
}

std::string completionCandidate(std::string_view name, int64_t id) {
  if (name.empty() || name.find_first_of("\t\r\n") != std::string_view::npos) {
    return fmt::format("{}", id);
  }
  return std::string(name);
}

}  // namespace vyr::cli
