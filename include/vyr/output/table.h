// Tables: columns over a row type, default columns, and their aligned printing.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vyr/base/error.h"
#include "vyr/base/io.h"
#include "vyr/output/tabwriter.h"

namespace vyr::output {

template <class T>
struct Column {
  // Lower-case words joined by "_"; the header shows it upper-cased with blanks.
  std::string Name;
  std::function<std::string(const T&)> Value;
};

namespace detail {
// The header cell of a column key: "_" as a blank, upper-cased.
std::string headerCell(std::string_view key);
// Appends a cell: "-" for an empty value, every tab as a blank, a line feed as it is, other
// controls in their visible form (base::AppendVisible).
void appendCell(std::string& line, std::string_view value);
base::Error unknownColumn(std::string_view key, const std::vector<std::string>& names);
}  // namespace detail

template <class T>
class Table {
 public:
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
    std::sort(names.begin(), names.end());
    return names;
  }

  // Prints a header (unless noHeader) and one line per row, in the order given, with the
  // chosen columns (the defaults when none are chosen). An unknown key fails before
  // anything is written; otherwise the result is the error of writing to w.
  base::Error Render(base::Writer& w, const std::vector<T>& rows, bool noHeader,
                     const std::vector<std::string>& chosen) const {
    const std::vector<std::string>& keys = chosen.empty() ? defaults : chosen;
    std::vector<const Column<T>*> cols;
    cols.reserve(keys.size());
    for (const auto& key : keys) {
      const Column<T>* c = column(key);
      if (c == nullptr) return detail::unknownColumn(key, ColumnNames());
      cols.push_back(c);
    }
    TabWriter tw(w, 0, 3);
    std::string line;
    if (!noHeader) {
      for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i > 0) line += '\t';
        line += detail::headerCell(keys[i]);
      }
      line += '\n';
      tw.Write(line).Ignore();
    }
    for (const T& row : rows) {
      line.clear();
      for (std::size_t i = 0; i < cols.size(); ++i) {
        if (i > 0) line += '\t';
        detail::appendCell(line, cols[i]->Value(row));
      }
      line += '\n';
      tw.Write(line).Ignore();
    }
    return tw.Flush();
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

}  // namespace vyr::output
