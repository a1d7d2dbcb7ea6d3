#include "cli/output_flag.h"

#include "vyr/output/tabwriter.h"

namespace vyr::cli {

base::Result<output::Options> outputFlag::options() const {
  auto opts = output::ParseOptions(values);
  if (!opts.ok()) return base::usageError(opts.error().Message());
  return opts;
}

base::Result<output::StructuredChoice> outputFlag::structured() const {
  auto opts = options();
  if (!opts.ok()) return opts.error();
  return output::structuredFormat(*opts);
}

std::shared_ptr<outputFlag> addOutputFlag(cmd::Command& c, std::string help) {
  auto f = std::make_shared<outputFlag>();
  c.Flags().StringArray(&f->values, "output", 'o', {},
                        help.empty() ? std::string(kOutputFlagHelp) : std::move(help));
  return f;
}

base::Error withDescribeLayout(CLI& cli, const std::function<void()>& body) {
  // The aligner writes out each block of lines as it ends, a dozen for a server. A describe
  // sends no request and reports nothing while it writes, so the text is held and leaves in
  // one write: the same bytes, one system call.
  base::Writer* kept = cli.Out;
  base::StringWriter held;
  output::TabWriter tw(held, 0, 1);
  cli.Out = &tw;
  body();
  cli.Out = kept;
  if (base::Error err = tw.Flush()) return err;
  return kept->Write(held.str());
}

}  // namespace vyr::cli
