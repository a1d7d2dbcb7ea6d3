#include "vyr/base/errors.h"
#include "vyr/cli/cli.h"
#include "vyr/config/config.h"

namespace vyr::cli {

base::Result<std::pair<config::Config*, std::string>> CLI::loadConfig() {
  std::string path = configPath;
  if (path.empty()) {
    // The path comes from the process environment itself, not from Getenv.
    auto p = config::DefaultPath(config::ProcessGetenv);
    if (!p.ok()) return p.error();
    path = std::move(*p);
  }
  if (!cfg) {
    auto loaded = config::Load(path);
    if (!loaded.ok()) return base::usageError(loaded.error().Message());
    cfg = std::make_shared<config::Config>(std::move(*loaded));
  }
  return std::make_pair(cfg.get(), std::move(path));
}

}  // namespace vyr::cli
