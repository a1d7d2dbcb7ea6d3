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

AlignedText::AlignedText(base::Writer* out) : tw_(held_, 0, 3) { held_.out = out; }

void AlignedText::Header(const std::vector<std::string>& keys) {
  std::string& line = Line();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) line += '\t';
    line += headerCell(keys[i]);
  }
  EndLine();
}

void AlignedText::EndLine() {
  line_ += '\n';
  tw_.Write(line_).Ignore();
}

base::Error AlignedText::Finish(base::Writer& w) {
  if (held_.out == nullptr) {
    held_.out = &w;
    if (!held_.text.empty()) {
      std::string text = std::move(held_.text);
      if (base::Error err = w.Write(text)) return err;
    }
  }
  return tw_.Flush();
}

base::Error AlignedText::Held::Write(std::string_view data) {
  if (out != nullptr) return out->Write(data);
  text.append(data);
  return {};
}

}  // namespace vyr::output::detail
