// Tables: columns over a row type, default columns, and their aligned printing.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vyr/base/error.h"
#include "vyr/base/io.h"
#include "vyr/base/plain.h"
#include "vyr/output/block.h"
#include "vyr/output/tabwriter.h"

namespace vyr::output {

// Where some members of a row type lie in a row: byte offsets from its start, as Reads gives
// them.
struct Places {
  std::vector<std::size_t> at = {};
};

template <class T>
struct Column {
  // Lower-case words joined by "_"; the header shows it upper-cased with blanks.
  std::string Name;
  std::function<std::string(const T&)> Value;
  // The members of T that Value reads; none when not said (Value may then read any member).
  // A list reads only these members of its items for a table of such columns.
  Places reads{};
  // In place of Value, for a column of one member: the cell of the member at the byte
  // offset at in the row, made by a function of the member's type alone.
  std::string (*cell)(const void* member) = nullptr;
  std::size_t at = 0;
};

// The places of the given members of T in a T, for Column::reads.
template <class T, class... V>
Places Reads(V T::*... members) {
  const T probe{};
  const char* at = reinterpret_cast<const char*>(&probe);
  return Places{
      {static_cast<std::size_t>(reinterpret_cast<const char*>(&(probe.*members)) - at)...}};
}

namespace detail {
// The header cell of a column key: "_" as a blank, upper-cased.
std::string headerCell(std::string_view key);
// Appends a cell: "-" for an empty value, every tab as a blank, a line feed as it is, other
// controls in their visible form (base::AppendVisible).
void appendCell(std::string& line, std::string_view value);
base::Error unknownColumn(std::string_view key, const std::vector<std::string>& names);
// The names sorted by byte order.
std::vector<std::string> sortedNames(std::vector<std::string> names);

// The aligned text of a table, line by line. Given no stream it holds the lines until
// Finish, so that a list whose later pages fail prints nothing; given one, it writes to it
// as the tab-aligned writer does.
class AlignedText {
 public:
  explicit AlignedText(base::Writer* out);
  AlignedText(const AlignedText&) = delete;
  AlignedText& operator=(const AlignedText&) = delete;

  // The header line of the keys.
  void Header(const std::vector<std::string>& keys);
  // A row: BeginRow, then Cell for each of its cells in order (each as appendCell writes it,
  // tabs between them), then EndRow, which hands the line to the aligned writer.
  void BeginRow() {
    line_.clear();
    rowWidths_.clear();
    rowBreaks_ = false;
  }
  void Cell(std::string_view value);
  void EndRow();

  // A point in the held lines, to take back the lines held after it: Rewind(Here()) leaves
  // the text as it was when Here was called. Only without a stream.
  struct Mark {
    std::size_t blocks = 0;
    std::size_t lastBlock = 0;
    std::vector<std::size_t> widths;
    std::size_t cells = 0;
    bool uniform = true;
  };
  Mark Here() const;
  void Rewind(Mark mark);
  // Writes out what is held, then the rest, to w: the first write error.
  base::Error Finish(base::Writer& w);

 private:
  // Held lines are kept as the tab-aligned writer would read them, in blocks mapped from the
  // system that are never moved (Block: their pages made present a part at a time,
  // the largest offered huge pages), with the widest cell of each column so far: a table
  // whose lines all have the same cells (no line feed in any cell) is one block of aligned
  // lines over all of them, written out from that alone.
  // The cells and widths of the line built (one given whole, as the header is), as the
  // tab-aligned writer would find them.
  void measure();
  // The line built, ended, goes to the stream or into the blocks.
  void keep();
  base::Error writeHeld(base::Writer& w) const;

  std::unique_ptr<TabWriter> tw_;  // only when writing as the lines come
  std::string line_;
  std::vector<std::size_t> rowWidths_;  // the widths of the row's cells so far
  bool rowBreaks_ = false;              // a cell of the row holds a line feed
  std::vector<Block> blocks_;
  std::vector<std::size_t> widths_;  // the widest cell of each column, in code points
  std::size_t cells_ = 0;            // the cells of every line; 0 before the first
  bool uniform_ = !base::kPlain;     // every line has cells_ cells and no line feed within
};
}  // namespace detail

template <class T>
class Table;

// Rows of a table whatever their type: each row given by its address, its cells made at once
// and the row itself not kept. TableRows is the same over rows of one type.
class AnyRows {
 public:
  AnyRows(AnyRows&&) = default;
  AnyRows& operator=(AnyRows&&) = default;
  // Rows of one type are held and freed through this class: their columns go with them.
  virtual ~AnyRows() = default;

  // Adds the row at row, of the rows' type.
  void AddAny(const void* row) { add_(*this, row); }
  // Writes the table to w (where it was not written as it came): the first write error.
  base::Error Finish(base::Writer& w) { return text_->Finish(w); }

  // The places of the members the columns read, in a row (Column::reads); none when a column
  // does not say which it reads.
  const std::vector<std::size_t>* Reads() const { return readsAll_ ? nullptr : &reads_; }

  // A point in the rows held (without a stream), to take back the rows added after it.
  using Mark = detail::AlignedText::Mark;
  Mark Here() const { return text_->Here(); }
  void Rewind(Mark mark) { text_->Rewind(std::move(mark)); }

  // One column of a table as MakeRows takes it: its key, the column itself (of the rows'
  // type) and the members it reads.
  struct ColumnRef {
    std::string_view name;
    const void* column;
    const Places* reads;
  };
  // The rows to come under the chosen columns (defaults when none are chosen), held until
  // Finish, after a header unless noHeader: the error of the first unknown key. add adds a
  // row, given the chosen columns (Chosen) in order.
  static base::Result<std::unique_ptr<AnyRows>> MakeRows(bool noHeader,
                                                         const std::vector<std::string>& chosen,
                                                         const std::vector<std::string>& defaults,
                                                         const std::vector<ColumnRef>& columns,
                                                         void (*add)(AnyRows&, const void*));
  // The chosen columns of rows made by MakeRows, and the cells of a row, as TableRows::Add
  // writes them.
  const std::vector<const void*>& Chosen() const { return chosen_; }
  void BeginRow() { text_->BeginRow(); }
  void Cell(std::string_view value) { text_->Cell(value); }
  void EndRow() { text_->EndRow(); }

 protected:
  AnyRows(void (*add)(AnyRows&, const void*), base::Writer* out)
      : add_(add), text_(std::make_unique<detail::AlignedText>(out)) {}

  void (*add_)(AnyRows&, const void*);
  std::unique_ptr<detail::AlignedText> text_;
  std::vector<std::size_t> reads_;
  bool readsAll_ = false;
  std::vector<const void*> chosen_;
};

// Rows of a table under its chosen columns, taken one at a time: each row's cells are
// made at once and the row itself is not kept.
template <class T>
class TableRows : public AnyRows {
 public:
  void Add(const T& row) {
    text_->BeginRow();
    for (const Column<T>* col : cols_) {
      text_->Cell(col->cell != nullptr ? col->cell(reinterpret_cast<const char*>(&row) + col->at)
                                       : col->Value(row));
    }
    text_->EndRow();
  }

  // The columns of each row, in order.
  const std::vector<const Column<T>*>& Columns() const { return cols_; }

 private:
  friend class Table<T>;
  TableRows(std::vector<const Column<T>*> cols, base::Writer* out)
      : AnyRows(&addRow, out), cols_(std::move(cols)) {
    for (const Column<T>* col : cols_) {
      if (col->reads.at.empty()) readsAll_ = true;
      reads_.insert(reads_.end(), col->reads.at.begin(), col->reads.at.end());
    }
  }
  static void addRow(AnyRows& rows, const void* row) {
    static_cast<TableRows&>(rows).Add(*static_cast<const T*>(row));
  }

  std::vector<const Column<T>*> cols_;
};

// Adds a row of T to rows made by AnyRows::MakeRows over columns of T.
template <class T>
void AddRowOf(AnyRows& rows, const void* row) {
  rows.BeginRow();
  for (const void* c : rows.Chosen()) {
    const Column<T>& col = *static_cast<const Column<T>*>(c);
    rows.Cell(col.cell != nullptr ? col.cell(static_cast<const char*>(row) + col.at)
                                  : col.Value(*static_cast<const T*>(row)));
  }
  rows.EndRow();
}

template <class T>
class Table {
 public:
  // Rows as Rows makes them, of erased type, held until Finish.
  base::Result<std::unique_ptr<AnyRows>> AnyRowsOf(bool noHeader,
                                                   const std::vector<std::string>& chosen) const {
    std::vector<AnyRows::ColumnRef> refs;
    refs.reserve(columns.size());
    for (const Column<T>& c : columns) refs.push_back({c.Name, &c, &c.reads});
    return AnyRows::MakeRows(noHeader, chosen, defaults, refs, &AddRowOf<T>);
  }

  std::vector<Column<T>> columns;
  std::vector<std::string> defaults;

  // The first column whose Name is key, byte for byte; null when there is none.
  const Column<T>* column(std::string_view key) const {
    for (const auto& c : columns) {
      if (c.Name == key) return &c;
    }
    return nullptr;
  }

  // Every column key, sorted by byte order.
  std::vector<std::string> ColumnNames() const {
    std::vector<std::string> names;
    names.reserve(columns.size());
    for (const auto& c : columns) names.push_back(c.Name);
    return detail::sortedNames(std::move(names));
  }

  // The rows to come under the chosen columns (the defaults when none are chosen), after a
  // header unless noHeader: the error of the first unknown key. With out the text goes to
  // out as the rows come; without, nothing is written before Finish.
  base::Result<TableRows<T>> Rows(bool noHeader, const std::vector<std::string>& chosen,
                                  base::Writer* out = nullptr) const {
    const std::vector<std::string>& keys = chosen.empty() ? defaults : chosen;
    std::vector<const Column<T>*> cols;
    cols.reserve(keys.size());
    for (const auto& key : keys) {
      const Column<T>* c = column(key);
      if (c == nullptr) return detail::unknownColumn(key, ColumnNames());
      cols.push_back(c);
    }
    TableRows<T> rows(std::move(cols), out);
    if (!noHeader) rows.text_->Header(keys);
    return rows;
  }

  // Prints a header (unless noHeader) and one line per row, in the order given, with the
  // chosen columns (the defaults when none are chosen). An unknown key fails before
  // anything is written; otherwise the result is the error of writing to w.
  base::Error Render(base::Writer& w, const std::vector<T>& rows, bool noHeader,
                     const std::vector<std::string>& chosen) const {
    base::Result<TableRows<T>> out = Rows(noHeader, chosen, &w);
    if (!out.ok()) return out.error();
    for (const T& row : rows) out->Add(row);
    return out->Finish(w);
  }
};

// A table of the given default keys and columns in definition order.
template <class T>
Table<T> NewTable(std::vector<std::string> defaults, std::vector<Column<T>> columns) {
  Table<T> t;
  t.defaults = std::move(defaults);
  t.columns = std::move(columns);
  return t;
}

// A column as a table's definition lists it, and whether it is one of the table's defaults.
template <class T>
struct Listed {
  Column<T> column;
  bool shown = false;

  Listed(Column<T> c, bool isDefault = false)  // NOLINT(google-explicit-constructor)
      : column(std::move(c)), shown(isDefault) {}
  Listed(std::string name, std::function<std::string(const T&)> value, Places reads = {})
      : column{std::move(name), std::move(value), std::move(reads)} {}
};

// c as one of the columns a table shows when none are chosen.
template <class T>
Listed<T> Shown(Column<T> c) {
  return Listed<T>(std::move(c), true);
}

// A table of the columns in definition order, whose defaults are the columns marked Shown, in
// that order: each default is named once, where its column is defined.
template <class T>
Table<T> NewTable(std::vector<Listed<T>> listed) {
  Table<T> t;
  t.columns.reserve(listed.size());
  for (Listed<T>& l : listed) {
    if (l.shown) t.defaults.push_back(l.column.Name);
    t.columns.push_back(std::move(l.column));
  }
  return t;
}

}  // namespace vyr::output
