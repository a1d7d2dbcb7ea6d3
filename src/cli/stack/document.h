// Stack documents: reading one from YAML or JSON into the free-form object the API takes,
// choosing the format in which one is written, and writing it to standard output or a file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cli/output_flag.h"
#include "vyr/api/types.h"
#include "vyr/base/error.h"
#include "vyr/cli/cli.h"

namespace vyr::cli {

using api::StackSpec;

// Collections nested deeper than this, or more values than the budget, make a document
// invalid instead of exhausting the stack or memory. The values are those of its JSON form,
// as a user counts them: every scalar, list and mapping but the keys of mappings, a value
// that an alias names counted at each use.
inline constexpr int kStackDocMaxDepth = 256;
inline constexpr std::size_t kStackDocMaxValues = 1000000;
// Aliases copy the text they name at every use: beyond this many bytes of text copied, a
// document is invalid, as a short document could otherwise grow without bound.
inline constexpr std::size_t kStackDocMaxAliasText = std::size_t{64} << 20;

// Reads the first YAML document of data (JSON is read as YAML): an object with a list
// "resources", or an object without "resources" whose "spec" object is the document. Every
// failure is a usage error "invalid stack document: ...".
base::Result<StackSpec> ReadStackSpec(std::string_view data);

// Reads a file argument ("-" for standard input) and then the document in it.
base::Result<StackSpec> readStackSpecFile(CLI& c, std::string_view path);

// The format in which a document is written: -o json or -o yaml when given, else by the
// extension of path (.yaml and .yml in any letter case give YAML), else JSON.
base::Result<output::OutputFormat> specFormat(const outputFlag& out, std::string_view path);

// The format that the extension of path names: YAML or JSON.
output::OutputFormat specFormatForPath(std::string_view path);

// Writes the document in the format to Out (path empty or "-") or to the file at path. A
// regular file is replaced whole: the document is written to a new file beside it that then
// takes its place, so a failure leaves the old file as it was. A path that cannot be opened
// is a usage error with the system's message.
base::Error writeStackSpec(CLI& c, output::OutputFormat format, std::string_view path,
                           const StackSpec& doc);

namespace detail {

// False when data plainly nests deeper than kStackDocMaxDepth, seen from the text alone
// before it is parsed (flow brackets and the block entries that begin a line); a document
// that passes may still be refused by the exact check while it is parsed. With longFlows,
// also gives the places (ascending) of the flow collections that begin where a key could
// and hold more of their line than a key may (see BreakLongFlows).
bool stackDocNestingFits(std::string_view data, std::vector<std::size_t>* longFlows = nullptr);

// YAML bounds a key on one line (an implicit key) at this many characters.
inline constexpr std::size_t kStackDocMaxKeyLength = 1024;

// A document's text as the parser reads it: UTF-8, from UTF-16 or UTF-32 when the document
// is in one of those. A document that is not valid in its encoding is invalid, with the place
// of its first fault.
base::Result<std::string> PrepareDocText(std::string_view data);

// A parser holds a flow collection that begins where a key could begin until it knows that
// no ":" follows, that is until it ends or its line does: for a document of one line of JSON,
// the whole document, a few hundred bytes for every value in it. A collection longer than a
// key can be is none, so a line break after its opening bracket (and a blank for each
// column before it, so that its content stays in its columns) changes nothing but what the
// parser holds. Puts one after each opening bracket at the places given (ascending) and
// returns the lines (counted from 0) that the breaks begin in the new text.
std::vector<int> BreakLongFlows(std::string& text, const std::vector<std::size_t>& at);

// The system calls of writing a document file, replaceable so that tests can make any of
// them fail.
struct DocFileOps {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*write)(int fd, const void* buf, size_t n);
  int (*fsync)(int fd);
  int (*fchmod)(int fd, mode_t mode);
  int (*close)(int fd);
  int (*rename)(const char* from, const char* to);
};
DocFileOps systemDocFileOps();

// Puts data into the file at path as writeStackSpec describes.
base::Error writeDocFile(const std::string& path, std::string_view data, const DocFileOps& ops);

}  // namespace detail

}  // namespace vyr::cli
