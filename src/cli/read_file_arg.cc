/*
 * Reads a file argument through the run's input stream and context.
 */
#include "vyr/cli/cli.h"
#include "vyr/output/file_arg.h"

namespace vyr::cli {

base::Result<std::string> CLI::readFileArg(std::string_view path) {
  return output::ReadFileArg(*In, path, runContext);
}

}  // namespace vyr::cli
