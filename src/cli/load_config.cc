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

base::Error CLI::editConfig(const std::function<base::Error(config::Config&)>& change) {
  auto first = loadConfig();
  if (!first.ok()) return first.error();
  auto lock = config::LockFile(first->second, runContext);
  if (!lock.ok()) return lock.error();
  cfg.reset();  // another run may have saved since it was read
  auto loaded = loadConfig();
  if (!loaded.ok()) return loaded.error();
  auto& [fresh, path] = *loaded;
  if (base::Error e = change(*fresh)) return e;
  return fresh->Save(path);
}

}  // namespace vyr::cli
