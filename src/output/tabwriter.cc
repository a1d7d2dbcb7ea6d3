/*
 * Aligns tab-separated text into columns. Write cuts its input at tabs and line feeds into held
 * cells and lines, and once a line of one cell ends, or on Flush, flushHeld formats all held lines
 * and writes them in a single call. A failed write is kept in err_ and returned by every later
 * call.
 */
#include "vyr/output/tabwriter.h"

#include "vyr/base/strings.h"

namespace vyr::output {

namespace {

// Code points; ASCII text counts its bytes.
std::size_t width(std::string_view s) {
  for (unsigned char c : s) {
    // One byte from 0x80 up makes the whole text count by code points, so a two-byte "é" is one
    // wide, not two.
    if (c >= 0x80) return base::RuneCount(s);
  }
  return s.size();
}

}  // namespace

TabWriter::TabWriter(base::Writer& out, std::size_t minWidth, std::size_t padding, char padChar)
    : out_(out), minWidth_(minWidth), padding_(padding), padChar_(padChar) {}

void TabWriter::terminateCell() {
  std::string_view s(text_.data() + cellStart_, text_.size() - cellStart_);
  cells_.push_back(Cell{cellStart_, s.size(), width(s)});
  cellStart_ = text_.size();
}

void TabWriter::terminateLine() {
  terminateCell();
  lines_.push_back(Line{lineStart_, cells_.size() - lineStart_});
  lineStart_ = cells_.size();
}

base::Error TabWriter::Write(std::string_view data) {
  if (err_) return err_;
  std::size_t run = 0;
  for (std::size_t i = 0; i < data.size(); ++i) {
    char c = data[i];
    if (c != '\t' && c != '\n') continue;
    // The bytes since the last tab or line feed are copied into text_, which all held cells point
    // into.
    text_.append(data.data() + run, i - run);
    run = i + 1;
    if (c == '\t') {
      terminateCell();
      continue;
    }
    terminateLine();
    // A line of one cell ends every block: what is held can be written out now.
    if (lines_.back().cellCount == 1) {
      if (base::Error err = flushHeld(false)) return err;
    }
  }
  text_.append(data.data() + run, data.size() - run);
  return {};
}

base::Error TabWriter::Flush() {
  if (err_) return err_;
  return flushHeld(true);
}

base::Error TabWriter::flushHeld(bool partial) {
  // Text after the last line feed is a last line without a line break.
  bool open = partial && (text_.size() > cellStart_ || cells_.size() > lineStart_);
  if (open) {
    terminateCell();
    lines_.push_back(Line{lineStart_, cells_.size() - lineStart_});
    lineStart_ = cells_.size();
  }
  buf_.clear();
  widths_.clear();
  format(0, 0, lines_.size());
  // The open line had no line feed of its own, so the one writeLines added for it is taken off
  // again.
  if (open && !buf_.empty() && buf_.back() == '\n') buf_.pop_back();
  text_.clear();
  cells_.clear();
  lines_.clear();
  cellStart_ = 0;
  lineStart_ = 0;
  if (buf_.empty()) return {};
  err_ = out_.Write(buf_);
  return err_;
}

void TabWriter::format(std::size_t column, std::size_t line0, std::size_t line1) {
  std::size_t start = line0;
  for (std::size_t i = line0; i < line1; ++i) {
    // Only a cell followed by a tab is aligned; a line whose last cell is at or before this column
    // ends the run.
    if (column + 1 >= lineCells(i)) continue;
    // Line i has an aligned cell in this column: a block begins here.
    writeLines(start, i);
    std::size_t w = minWidth_;
    std::size_t end = i;
    for (; end < line1 && column + 1 < lineCells(end); ++end) {
      // With padding 3, cells "a" and "ccc" in one run give a width of max(1+3, 3+3) = 6, so "a"
      // gets five pad characters.
      std::size_t cw = cell(end, column).width + padding_;
      if (cw > w) w = cw;
    }
    widths_.push_back(w);
    format(column + 1, i, end);
    widths_.pop_back();
    start = end;
    i = end - 1;
  }
  writeLines(start, line1);
}

void TabWriter::writeLines(std::size_t line0, std::size_t line1) {
  for (std::size_t i = line0; i < line1; ++i) {
    std::size_t n = lineCells(i);
    for (std::size_t j = 0; j < n; ++j) {
      const Cell& c = cell(i, j);
      buf_.append(text_, c.offset, c.size);
      // widths_ holds only the columns of the enclosing runs, so the last cell of a line is never
      // padded.
      if (j < widths_.size() && widths_[j] > c.width) buf_.append(widths_[j] - c.width, padChar_);
    }
    buf_ += '\n';
  }
}

}  // namespace vyr::output
