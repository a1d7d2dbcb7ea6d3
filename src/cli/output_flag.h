// The -o/--output option of a command, list rendering, and the describe command's aligned
// output.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vyr/base/error.h"
#include "vyr/base/errors.h"
#include "vyr/cli/cli.h"
#include "vyr/cmd/command.h"
#include "vyr/output/options.h"
#include "vyr/output/structured.h"
#include "vyr/output/table.h"

namespace vyr::cli {

inline constexpr const char* kOutputFlagHelp =
    "output format: json, yaml, noheader, columns=a,b,c (repeatable)";

// The raw -o values of one command, in command-line order.
struct outputFlag {
  std::vector<std::string> values;

  // The parsed option; a failure is a usage error of the same text.
  base::Result<output::Options> options() const;
  // For commands that print one object: the format and whether it is JSON or YAML.
  base::Result<output::StructuredChoice> structured() const;
};

// Registers the repeatable -o/--output flag on c's own flags (help text: the default one
// when help is empty). The command's run function keeps the returned flag alive.
std::shared_ptr<outputFlag> addOutputFlag(cmd::Command& c, std::string help = {});

// Prints rows as the -o values ask: a table (any failure of it a usage error), or one JSON
// or YAML list in the order given.
template <class T>
base::Error renderList(CLI& cli, const outputFlag& f, const output::Table<T>& table,
                       const std::vector<T>& rows) {
  auto opts = f.options();
  if (!opts.ok()) return opts.error();
  if (opts->Format == output::OutputFormat::kTable) {
    if (base::Error err = table.Render(*cli.Out, rows, opts->NoHeader, opts->Columns)) {
      return base::usageError(err.Message());
    }
    return {};
  }
  return output::Structured(*cli.Out, opts->Format, rows);
}

// An absent list prints as an empty one.
template <class T>
base::Error renderList(CLI& cli, const outputFlag& f, const output::Table<T>& table,
                       const std::optional<std::vector<T>>& rows) {
  static const std::vector<T> kNone;
  return renderList(cli, f, table, rows ? *rows : kNone);
}

// Runs body with the run's Out replaced by a tab-aligned writer (padding 1), puts Out back
// and writes the aligned text to it in one write; that write's failure is the result.
base::Error withDescribeLayout(CLI& cli, const std::function<void()>& body);

}  // namespace vyr::cli
