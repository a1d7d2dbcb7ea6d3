#include "vyr/output/table.h"

#include <algorithm>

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

std::vector<std::string> sortedNames(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

base::Error unknownColumn(std::string_view key, const std::vector<std::string>& names) {
  return base::Errorf("unknown column {} (available: {})", base::Quote(key),
                      base::Join(names, ", "));
}

namespace {

// Held lines go into blocks of this size first, each next one twice as large up to
// Block::kHuge (a longer line gets a block of its own): on a virtual machine the
// first touch of each small page traps to the host, which cost a long table as much as all of
// its cells. The aligned text goes out in pieces of about kPiece.
constexpr std::size_t kBlock = std::size_t{256} << 10;
constexpr std::size_t kPiece = std::size_t{64} << 10;
constexpr std::size_t kPadding = 3;

// The width of a cell as the tab-aligned writer counts it: code points; ASCII text counts
// its bytes.
std::size_t cellWidth(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return base::RuneCount(s);
  }
  return s.size();
}

}  // namespace

AlignedText::AlignedText(base::Writer* out) {
  if (out != nullptr) tw_ = std::make_unique<TabWriter>(*out, 0, kPadding);
}

void AlignedText::Header(const std::vector<std::string>& keys) {
  line_.clear();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) line_ += '\t';
    line_ += headerCell(keys[i]);
  }
  if (!tw_) measure();
  keep();
}

void AlignedText::Cell(std::string_view value) {
  if (!rowWidths_.empty()) line_ += '\t';
  rowWidths_.push_back(0);
  if (!base::kPlain && !value.empty() && base::ShownAsIs(value)) {
    // The usual cell, printable ASCII: as it is, as wide as it is long.
    line_ += value;
    rowWidths_.back() = value.size();
    return;
  }
  const std::size_t start = line_.size();
  appendCell(line_, value);
  const std::string_view cell = std::string_view(line_).substr(start);
  if (cell.find('\n') != std::string_view::npos) rowBreaks_ = true;
  rowWidths_.back() = cellWidth(cell);
}

void AlignedText::EndRow() {
  if (!tw_ && uniform_) {
    // What measure would find in the line, from its cells: appendCell leaves no tab in a cell.
    if (rowWidths_.empty()) rowWidths_.push_back(0);
    if (rowBreaks_) {
      uniform_ = false;
    } else if (cells_ == 0) {
      widths_ = rowWidths_;
      cells_ = rowWidths_.size();
    } else if (rowWidths_.size() != cells_) {
      uniform_ = false;
    } else {
      for (std::size_t j = 0; j < cells_; ++j) widths_[j] = std::max(widths_[j], rowWidths_[j]);
    }
  }
  keep();
}

void AlignedText::keep() {
  line_ += '\n';
  if (tw_) {
    tw_->Write(line_).Ignore();
    return;
  }
  if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size < line_.size()) {
    std::size_t size = kBlock;
    if (!blocks_.empty()) size = std::min(blocks_.back().capacity() * 2, Block::kHuge);
    blocks_.emplace_back(std::max(size, line_.size()));
  }
  blocks_.back().Append(line_.data(), line_.size());
}

void AlignedText::measure() {
  if (uniform_) {
    std::size_t cells = 1;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= line_.size(); ++i) {
      if (i < line_.size() && line_[i] != '\t') {
        if (line_[i] == '\n') uniform_ = false;
        continue;
      }
      if (cells_ == 0) widths_.push_back(0);
      if (cells <= widths_.size()) {
        std::size_t w = cellWidth(std::string_view(line_).substr(start, i - start));
        if (w > widths_[cells - 1]) widths_[cells - 1] = w;
      }
      ++cells;
      start = i + 1;
    }
    --cells;
    if (cells_ == 0) cells_ = cells;
    if (cells != cells_) uniform_ = false;
  }
}

AlignedText::Mark AlignedText::Here() const {
  return Mark{blocks_.size(), blocks_.empty() ? 0 : blocks_.back().size, widths_, cells_, uniform_};
}

void AlignedText::Rewind(Mark mark) {
  while (blocks_.size() > mark.blocks) blocks_.pop_back();
  if (!blocks_.empty()) blocks_.back().size = mark.lastBlock;
  widths_ = std::move(mark.widths);
  cells_ = mark.cells;
  uniform_ = mark.uniform;
}

base::Error AlignedText::Finish(base::Writer& w) {
  if (tw_) return tw_->Flush();
  base::Error err = writeHeld(w);
  blocks_.clear();
  return err;
}

base::Error AlignedText::writeHeld(base::Writer& w) const {
  if (!uniform_) {
    // Line feeds within cells make blocks of their own: the tab-aligned writer sorts them out.
    TabWriter tw(w, 0, kPadding);
    for (const Block& block : blocks_) {
      if (base::Error err = tw.Write(std::string_view(block.data(), block.size))) return err;
    }
    return tw.Flush();
  }
  if (cells_ <= 1) {
    // One cell a line: nothing is padded.
    for (const Block& block : blocks_) {
      if (base::Error err = w.Write(std::string_view(block.data(), block.size))) return err;
    }
    return {};
  }
  // Every column but the last as wide as its widest cell plus the padding.
  std::string piece;
  piece.reserve(2 * kPiece);
  for (const Block& block : blocks_) {
    std::string_view rest(block.data(), block.size);
    while (!rest.empty()) {
      for (std::size_t j = 0; j + 1 < cells_; ++j) {
        std::size_t tab = rest.find('\t');
        std::string_view cell = rest.substr(0, tab);
        piece += cell;
        piece.append(widths_[j] + kPadding - cellWidth(cell), ' ');
        rest.remove_prefix(tab + 1);
      }
      std::size_t end = rest.find('\n') + 1;
      piece += rest.substr(0, end);
      rest.remove_prefix(end);
      if (piece.size() >= kPiece) {
        if (base::Error err = w.Write(piece)) return err;
        piece.clear();
      }
    }
  }
  if (piece.empty()) return {};
  return w.Write(piece);
}

}  // namespace vyr::output::detail

namespace vyr::output {

AnyColumn::AnyColumn() = default;
AnyColumn::AnyColumn(std::string_view key, std::size_t place,
                     std::string (*cellOf)(const void* member))
    : Name(key), reads{{place}}, cell(cellOf), at(place) {}
AnyColumn::AnyColumn(std::string_view key, std::size_t place,
                     std::function<std::string(const void* member)> value)
    : Name(key), Value(std::move(value)), reads{{place}}, at(place) {}
AnyColumn::AnyColumn(std::string key, std::function<std::string(const void* row)> value,
                     Places read)
    : Name(std::move(key)), Value(std::move(value)), reads(std::move(read)) {}
AnyColumn::AnyColumn(const AnyColumn&) = default;
AnyColumn::AnyColumn(AnyColumn&&) noexcept = default;
AnyColumn& AnyColumn::operator=(const AnyColumn&) = default;
AnyColumn& AnyColumn::operator=(AnyColumn&&) noexcept = default;
AnyColumn::~AnyColumn() = default;

AnyRows::AnyRows(std::vector<const AnyColumn*> cols, base::Writer* out)
    : text_(std::make_unique<detail::AlignedText>(out)), cols_(std::move(cols)) {
  for (const AnyColumn* col : cols_) {
    if (col->reads.at.empty()) readsAll_ = true;
    reads_.insert(reads_.end(), col->reads.at.begin(), col->reads.at.end());
  }
}
AnyRows::AnyRows(AnyRows&&) noexcept = default;
AnyRows& AnyRows::operator=(AnyRows&&) noexcept = default;
AnyRows::~AnyRows() = default;

void AnyRows::AddAny(const void* row) {
  text_->BeginRow();
  for (const AnyColumn* col : cols_) text_->Cell(col->CellOf(row));
  text_->EndRow();
}

AnyTable::AnyTable() = default;
AnyTable::AnyTable(const AnyTable&) = default;
AnyTable::AnyTable(AnyTable&&) noexcept = default;
AnyTable& AnyTable::operator=(const AnyTable&) = default;
AnyTable& AnyTable::operator=(AnyTable&&) noexcept = default;
AnyTable::~AnyTable() = default;

const AnyColumn* AnyTable::column(std::string_view key) const {
  for (const AnyColumn& c : columns) {
    if (c.Name == key) return &c;
  }
  return nullptr;
}

std::vector<std::string> AnyTable::ColumnNames() const {
  std::vector<std::string> names;
  names.reserve(columns.size());
  for (const AnyColumn& c : columns) names.push_back(c.Name);
  return detail::sortedNames(std::move(names));
}

void AnyTable::Add(const AnyColumn& c, bool shown) {
  if (shown) defaults.push_back(c.Name);
  columns.push_back(c);
}

base::Result<AnyRows> AnyTable::RowsOf(bool noHeader, const std::vector<std::string>& chosen,
                                       base::Writer* out) const {
  const std::vector<std::string>& keys = chosen.empty() ? defaults : chosen;
  std::vector<const AnyColumn*> cols;
  cols.reserve(keys.size());
  for (const std::string& key : keys) {
    const AnyColumn* c = column(key);
    if (c == nullptr) return detail::unknownColumn(key, ColumnNames());
    cols.push_back(c);
  }
  AnyRows rows(std::move(cols), out);
  if (!noHeader) rows.text_->Header(keys);
  return rows;
}

base::Result<std::unique_ptr<AnyRows>> AnyTable::AnyRowsOf(
    bool noHeader, const std::vector<std::string>& chosen) const {
  base::Result<AnyRows> rows = RowsOf(noHeader, chosen);
  if (!rows.ok()) return rows.error();
  return std::make_unique<AnyRows>(std::move(rows).value());
}

}  // namespace vyr::output
