// Terminal queries: whether a descriptor is a terminal, and reading a line without echo.
#pragma once

#include <string>

#include "vyr/base/context.h"
#include "vyr/base/error.h"

namespace vyr::base {

bool IsTerminal(int fd);

// The width of the terminal fd in columns, read afresh on every call so that a resize
// (SIGWINCH) counts at once; 0 when fd is no terminal or its width is not known.
int TerminalColumns(int fd);

// Reads one line from the terminal fd with echo switched off and returns it without its
// line end. The terminal's settings are restored on every way out. Cancelling ctx (as an
// interrupt does) ends the read with ctx's error; end of input before a line end gives what
// was typed, or an error when nothing was.
Result<std::string> ReadPassword(const Context& ctx, int fd);

}  // namespace vyr::base
