// The -o/--output option: table (with chosen columns and the header switch), JSON or YAML.
#pragma once

#include <string>
#include <vector>

#include "vyr/base/error.h"

namespace vyr::output {

// What a command prints: a table, or its value as JSON or as YAML.
enum class OutputFormat { kTable, kJSON, kYAML };

struct Options {
  OutputFormat Format = OutputFormat::kTable;
  // The column keys of the last columns= value, trimmed and lower-cased; empty when no
  // columns= value was given.
  std::vector<std::string> Columns;
  bool NoHeader = false;
};

// Parses the raw -o values in command-line order. The error is a plain error; commands
// report it as a usage error of the same text.
base::Result<Options> ParseOptions(const std::vector<std::string>& values);

// The choice of a command that prints one object: the format and whether it is JSON or
// YAML. "noheader" or columns= fail with a usage error.
struct StructuredChoice {
  OutputFormat format = OutputFormat::kTable;
  bool structured = false;
};
base::Result<StructuredChoice> structuredFormat(const Options& opts);

}  // namespace vyr::output
