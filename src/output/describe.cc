#include "vyr/output/describe.h"

#include "vyr/base/visible.h"

namespace vyr::output {

// Keys, titles and values hold what the API sent: shown in their visible form, so that none
// steers the terminal, and a tab or line feed in them cannot split or break a line.
void describer::lineText(std::string_view key, std::string_view value) {
  std::string s(static_cast<std::size_t>(depth > 0 ? depth : 0) * 2, ' ');
  if (key.empty()) {
    base::AppendVisible(s, value);
  } else {
    base::AppendVisible(s, key);
    s += ":\t";
    base::AppendVisible(s, value.empty() ? std::string_view("-") : value);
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
