// Tables: columns over a row type, default columns, and their aligned printing.
#pragma once

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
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

// One column of a table over rows of any type: its key and how a row's cell is made. The
// column's code is compiled once for every row type (table.cc); Column<T> makes one over rows
// of T.
struct AnyColumn {
  // Lower-case words joined by "_"; the header shows it upper-cased with blanks.
  std::string Name;
  // The cell of the row's member at the byte offset at, given that member's address (the row's
  // own, when at is 0, for a column over whole rows).
  std::function<std::string(const void* member)> Value;
  // The members of the row that the column reads; none when not said (it may then read any
  // member). A list reads only these members of its items for a table of such columns.
  Places reads{};
  // In place of Value, for a column of one member: the cell made by a function of the
  // member's type alone.
  std::string (*cell)(const void* member) = nullptr;
  std::size_t at = 0;

  AnyColumn();
  // The column key of the member at the byte offset place, its cells made by cellOf.
  AnyColumn(std::string_view key, std::size_t place, std::string (*cellOf)(const void* member));
  // The column key of the member at the byte offset place, its cells made by value.
  AnyColumn(std::string_view key, std::size_t place,
            std::function<std::string(const void* member)> value);
  // The column key over whole rows, its cells made by value, reading the members read.
  AnyColumn(std::string key, std::function<std::string(const void* row)> value, Places read);
  // Out of line: a table's definition, in every kind, only calls them.
  AnyColumn(const AnyColumn&);
  AnyColumn(AnyColumn&&) noexcept;
  AnyColumn& operator=(const AnyColumn&);
  AnyColumn& operator=(AnyColumn&&) noexcept;
  ~AnyColumn();

  // The cell of the row at row.
  std::string CellOf(const void* row) const {
    const void* member = static_cast<const char*>(row) + at;
    return cell != nullptr ? cell(member) : Value(member);
  }
};

// A column over rows of T: a column of any type made from a function of the row, or one of the
// members of T.
template <class T>
struct Column : AnyColumn {
  Column() = default;
  // A column of one member, made in place as AnyColumn makes it.
  using AnyColumn::AnyColumn;
  explicit Column(AnyColumn&& c) : AnyColumn(std::move(c)) {}
  // The column key, its cells value(row), reading the members read of T (any when none).
  template <class F>
  requires std::is_invocable_v<const F&, const T&> Column(std::string key, F value,
                                                          Places read = {})
      : AnyColumn(
            std::move(key),
            [value = std::move(value)](const void* row) {
              return std::string(value(*static_cast<const T*>(row)));
            },
            std::move(read)) {}
};

// The place of member in a T: its byte offset from the start of the T. Taken in storage
// where no T is made: only the member's address is formed, nothing of a T is made or read.
template <class T, class V>
std::size_t PlaceOf(V T::*member) {
  union Storage {
    char none;
    T row;
    Storage() : none() {}
    ~Storage() {}
  } storage;
  return static_cast<std::size_t>(reinterpret_cast<const char*>(&(storage.row.*member)) -
                                  reinterpret_cast<const char*>(&storage.row));
}

// The places of the given members of T in a T, for AnyColumn::reads.
template <class T, class... V>
Places Reads(V T::*... members) {
  return Places{{PlaceOf(members)...}};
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

class AnyTable;

// Rows of a table whatever their type: each row given by its address, its cells made at once
// and the row itself not kept. TableRows is the same over rows of one type.
class AnyRows {
 public:
  AnyRows(AnyRows&&) noexcept;
  AnyRows& operator=(AnyRows&&) noexcept;
  ~AnyRows();

  // Adds the row at row, of the rows' type.
  void AddAny(const void* row);
  // Writes the table to w (where it was not written as it came): the first write error.
  base::Error Finish(base::Writer& w) { return text_->Finish(w); }

  // The places of the members the columns read, in a row (AnyColumn::reads); none when a
  // column does not say which it reads.
  const std::vector<std::size_t>* Reads() const { return readsAll_ ? nullptr : &reads_; }

  // A point in the rows held (without a stream), to take back the rows added after it.
  using Mark = detail::AlignedText::Mark;
  Mark Here() const { return text_->Here(); }
  void Rewind(Mark mark) { text_->Rewind(std::move(mark)); }

  // The columns of each row, in order.
  const std::vector<const AnyColumn*>& Columns() const { return cols_; }

 private:
  friend class AnyTable;
  AnyRows(std::vector<const AnyColumn*> cols, base::Writer* out);

  std::unique_ptr<detail::AlignedText> text_;
  std::vector<const AnyColumn*> cols_;
  std::vector<std::size_t> reads_;
  bool readsAll_ = false;
};

// Rows of a table under its chosen columns, taken one at a time: each row's cells are
// made at once and the row itself is not kept.
template <class T>
class TableRows : public AnyRows {
 public:
  explicit TableRows(AnyRows rows) : AnyRows(std::move(rows)) {}
  void Add(const T& row) { AddAny(&row); }
};

// A column as a table's definition lists it, and whether it is one of the table's defaults.
struct ListedColumn {
  AnyColumn column;
  bool shown = false;
};

// A table whatever its rows' type: its columns in definition order and the keys of its
// default columns. Table<T> is the same over rows of T.
class AnyTable {
 public:
  AnyTable();
  AnyTable(const AnyTable&);
  AnyTable(AnyTable&&) noexcept;
  AnyTable& operator=(const AnyTable&);
  AnyTable& operator=(AnyTable&&) noexcept;
  ~AnyTable();

  std::vector<AnyColumn> columns;
  std::vector<std::string> defaults;

  // The first column whose Name is key, byte for byte; null when there is none.
  const AnyColumn* column(std::string_view key) const;
  // Every column key, sorted by byte order.
  std::vector<std::string> ColumnNames() const;
  // Adds the column c, and its key to the defaults when it is shown.
  void Add(const AnyColumn& c, bool shown = false);

  // The rows to come under the chosen columns (the defaults when none are chosen), after a
  // header unless noHeader: the error of the first unknown key. With out the text goes to
  // out as the rows come; without, nothing is written before Finish.
  base::Result<AnyRows> RowsOf(bool noHeader, const std::vector<std::string>& chosen,
                               base::Writer* out = nullptr) const;
  // Rows as RowsOf makes them, held until Finish.
  base::Result<std::unique_ptr<AnyRows>> AnyRowsOf(bool noHeader,
                                                   const std::vector<std::string>& chosen) const;
};

template <class T>
class Table : public AnyTable {
 public:
  Table() = default;
  explicit Table(AnyTable t) : AnyTable(std::move(t)) {}

  // The rows to come, as AnyTable::RowsOf makes them.
  base::Result<TableRows<T>> Rows(bool noHeader, const std::vector<std::string>& chosen,
                                  base::Writer* out = nullptr) const {
    base::Result<AnyRows> rows = RowsOf(noHeader, chosen, out);
    if (!rows.ok()) return rows.error();
    return TableRows<T>(std::move(rows).value());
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

// The same, of a column over rows of T.
template <class T>
struct Listed : ListedColumn {
  Listed(Column<T>&& c, bool isDefault = false)  // NOLINT(google-explicit-constructor)
      : ListedColumn{std::move(c), isDefault} {}
  template <class F>
  requires std::is_invocable_v<const F&, const T&> Listed(std::string name, F value,
                                                          Places read = {})
      : ListedColumn{Column<T>(std::move(name), std::move(value), std::move(read))} {}
};

// c as one of the columns a table shows when none are chosen.
template <class T>
Listed<T> Shown(Column<T> c) {
  return Listed<T>(std::move(c), true);
}

// A table of the given default keys and columns in definition order.
template <class T>
Table<T> NewTable(std::vector<std::string> defaults, std::initializer_list<Column<T>> columns) {
  Table<T> t;
  t.defaults = std::move(defaults);
  for (const Column<T>& c : columns) t.Add(c);
  return t;
}

// A table of the columns in definition order, whose defaults are the columns marked Shown, in
// that order: each default is named once, where its column is defined.
template <class T>
Table<T> NewTable(std::initializer_list<Listed<T>> listed) {
  Table<T> t;
  for (const Listed<T>& l : listed) t.Add(l.column, l.shown);
  return t;
}

}  // namespace vyr::output
