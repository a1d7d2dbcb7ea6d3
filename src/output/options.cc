/*
 * Turns the values given to -o into Options, where a later format word replaces an earlier one and
 * noheader and columns= are allowed only with table output. structuredFormat then rejects those
 * table-only settings and reports the chosen format, with a flag that is true for json or yaml.
 */
#include "vyr/output/options.h"

#include "vyr/base/errors.h"
#include "vyr/base/strings.h"
#include "vyr/base/unicode.h"

namespace vyr::output {

base::Result<Options> ParseOptions(const std::vector<std::string>& values) {
  Options o;
  for (const std::string& raw : values) {
    std::string_view v = base::TrimUnicodeSpace(raw);
    if (v == "json") {
      o.Format = OutputFormat::kJSON;
    } else if (v == "yaml") {
      o.Format = OutputFormat::kYAML;
    } else if (v == "table" || v.empty()) {
      o.Format = OutputFormat::kTable;
    } else if (v == "noheader") {
      o.NoHeader = true;
    } else if (base::HasPrefix(v, "columns=")) {
      // A later columns= replaces an earlier list; names are trimmed and lowercased, so
      // "columns=," leaves none and fails.
      o.Columns.clear();
      for (const std::string& piece : base::Split(v.substr(8), ",")) {
        std::string_view key = base::TrimUnicodeSpace(piece);
        if (!key.empty()) o.Columns.push_back(base::ToLower(key));
      }
      if (o.Columns.empty()) return base::NewError("-o columns= needs at least one column");
    } else {
      return base::Errorf("invalid output option {} (use json, yaml, noheader or columns=a,b)",
                          base::Quote(v));
    }
  }
  // Checked after every value has been read, so "noheader" followed by "json" is still rejected.
  if (o.Format != OutputFormat::kTable && (o.NoHeader || !o.Columns.empty())) {
    return base::NewError("noheader and columns= only apply to table output");
  }
  return o;
}

base::Result<StructuredChoice> structuredFormat(const Options& opts) {
  if (opts.NoHeader || !opts.Columns.empty()) {
    return base::usageError("this command supports only -o json or -o yaml");
  }
  return StructuredChoice{opts.Format, opts.Format != OutputFormat::kTable};
}

}  // namespace vyr::output
