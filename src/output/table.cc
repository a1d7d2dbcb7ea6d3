#include "vyr/output/table.h"

#include "vyr/base/strings.h"
#include "vyr/base/visible.h"

namespace vyr::output::detail {

std::string headerCell(std::string_view key) {
  std::string h(key);
  for (char& c : h) {
    if (c == '_') c = ' ';
  }
  return base::ToUpper(h);
}

void appendCell(std::string& line, std::string_view value) {
  if (value.empty()) {
    line += '-';
    return;
  }
  std::size_t start = line.size();
  // Cells hold what the API sent: no control in them may steer the terminal. A line feed is
  // written as it is, and a tab becomes a blank, so that it cannot start a cell.
  base::AppendVisible(line, value, {.lineFeed = true, .tab = true});
  for (std::size_t i = start; i < line.size(); ++i) {
    if (line[i] == '\t') line[i] = ' ';
  }
}

base::Error unknownColumn(std::string_view key, const std::vector<std::string>& names) {
  return base::Errorf("unknown column {} (available: {})", base::Quote(key),
                      base::Join(names, ", "));
}

}  // namespace vyr::output::detail
