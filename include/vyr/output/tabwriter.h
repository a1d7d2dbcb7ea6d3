// The tab-aligned writer (elastic tab stops): cells end at a tab, lines at a line feed;
// every column of a block of consecutive lines is as wide as its widest cell plus padding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vyr/base/error.h"
#include "vyr/base/io.h"

namespace vyr::output {

class TabWriter final : public base::Writer {
 public:
  // Widths count code points. A cell is padded with padChar to its column's width (at
  // least minWidth); the last cell of a line is never padded.
  TabWriter(base::Writer& out, std::size_t minWidth, std::size_t padding, char padChar = ' ');

  // Holds the text; a line without any tab writes out what is held, aligned.
  base::Error Write(std::string_view data) override;
  // Writes out everything held, text after the last line feed included.
  base::Error Flush();

 private:
  struct Cell {
    std::size_t offset;  // into text_
    std::size_t size;
    std::size_t width;
  };
  struct Line {
    std::size_t firstCell;  // into cells_
    std::size_t cellCount;
  };

  void terminateCell();
  void terminateLine();
  std::size_t lineCells(std::size_t line) const { return lines_[line].cellCount; }
  const Cell& cell(std::size_t line, std::size_t j) const {
    return cells_[lines_[line].firstCell + j];
  }
  void format(std::size_t column, std::size_t line0, std::size_t line1);
  void writeLines(std::size_t line0, std::size_t line1);
  base::Error flushHeld(bool partial);

  base::Writer& out_;
  std::size_t minWidth_;
  std::size_t padding_;
  char padChar_;

  std::string text_;
  std::vector<Cell> cells_;
  std::vector<Line> lines_;
  std::size_t cellStart_ = 0;  // start of the open cell in text_
  std::size_t lineStart_ = 0;  // first cell of the open line in cells_
  std::vector<std::size_t> widths_;
  std::string buf_;
  base::Error err_;  // the first failed write; every later call returns it
};

}  // namespace vyr::output
