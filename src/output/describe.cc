#include "vyr/output/describe.h"

#include "vyr/base/visible.h"

namespace vyr::output {

// Keys, titles and values hold what the API sent: shown in their visible form, so that none
// steers the terminal. A key or title keeps no tab or line feed, which would split or break
// its line; a value is written with its tabs and line feeds as they are.
void describer::lineText(std::string_view key, std::string_view value) {
  constexpr base::VisibleKeep kValue{.lineFeed = true, .tab = true};
  std::string s(static_cast<std::size_t>(depth > 0 ? depth : 0) * 2, ' ');
  if (key.empty()) {
    base::AppendVisible(s, value, kValue);
  } else {
    base::AppendVisible(s, key);
    s += ":\t";
    base::AppendVisible(s, value.empty() ? std::string_view("-") : value, kValue);
  }
  s += '\n';
  out_->Write(s).Ignore();
}

void describer::section(std::string_view title, const std::function<void()>& body) {
  std::string s(static_cast<std::size_t>(depth > 0 ? depth : 0) * 2, ' ');
  base::AppendVisible(s, title);
  s += ":\n";
  out_->Write(s).Ignore();
  ++depth;
  body();
  --depth;
}

void describer::labels(const std::map<std::string, std::string>& m) {
  list("Labels", "No labels", m, [&](const auto& kv) { line(kv.first, "{}", kv.second); });
}

void describer::labels(const std::optional<std::map<std::string, std::string>>& m) {
  if (!m) {
    line("Labels", "No labels");
    return;
  }
  labels(*m);
}

}  // namespace vyr::output
