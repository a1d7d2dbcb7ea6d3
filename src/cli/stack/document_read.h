// What the pieces that read a stack document share: places in the document and the error that
// every failure to read one is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "vyr/base/error.h"

namespace vyr::cli::detail {

// A place in the document, counted from 0.
struct DocMark {
  int line = 0;
  int column = 0;
};

// The place of the byte at in a document's UTF-8 text, valid before it: lines end at line
// feeds, columns count characters, and a byte order mark takes none.
DocMark markAt(std::string_view text, std::size_t at);

// "line L, column C" for a place, counted from 1.
std::string docPlace(const DocMark& m);

// The usage error "invalid stack document: " and detail.
base::Error invalidDoc(std::string_view detail);

// The error of a document nested deeper than kStackDocMaxDepth.
base::Error docTooDeep();

}  // namespace vyr::cli::detail
