// The configuration file: named contexts (an API token and an optional endpoint each) and
// the active one; where the file lives, how it is read and written, and how the settings of
// one run are chosen from flags, environment, file and defaults.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vyr/base/context.h"
#include "vyr/base/defaults.h"
#include "vyr/base/error.h"

namespace vyr::config {

// Environment lookup: the variable's text, empty when unset.
using Getenv = std::function<std::string(std::string_view)>;

// The lookup in the process environment.
std::string ProcessGetenv(std::string_view name);

// One named API access.
struct Context {
  std::string Name;
  std::string Token;     // as entered, stored in clear text
  std::string Endpoint;  // empty: the default endpoint
};

// The values chosen for one run; never written to the file.
struct Settings {
  std::string Context;   // empty when the run uses none
  std::string Token;     // may be empty
  std::string Endpoint;  // never ends in "/"
};

// The file's content.
struct Config {
  std::string ActiveContext;  // empty when none is active
  std::vector<config::Context> Contexts;

  // Appends a context with the trimmed name; fails when the trimmed name is empty, the name
  // is taken or the token is empty. The active context is not touched.
  base::Error Add(std::string_view name, std::string_view token, std::string_view endpoint);
  // Removes the first context of exactly that name; clears ActiveContext when it was active.
  base::Error Remove(std::string_view name);
  // Makes an existing context the active one.
  base::Error Use(std::string_view name);
  // The first context of exactly that name, or nullptr.
  const config::Context* Context(std::string_view name) const;

  // Picks context, token and endpoint: the --context and --endpoint values first, then the
  // environment (VYR_CONTEXT, VYR_TOKEN, VYR_ENDPOINT), then the file, then the default
  // endpoint.
  base::Result<Settings> Resolve(std::string_view contextFlag, std::string_view endpointFlag,
                                 const Getenv& getenv) const;

  // Replaces the file at path atomically with the whole configuration (file 0600, its
  // directory created 0700). On failure the old file is left as it was. A configuration
  // that Load could not read back (a file larger than kMaxFileSize) is refused with a usage
  // error before anything is written.
  base::Error Save(const std::string& path) const;
};

// s without any trailing "/" characters.
std::string_view TrimTrailingSlashes(std::string_view s);

// The configuration path: $VYR_CONFIG unchanged, else $XDG_CONFIG_HOME/vyr/config.toml,
// else $HOME/.config/vyr/config.toml.
base::Result<std::string> DefaultPath(const Getenv& getenv);

// An exclusive lock on a configuration file, held until the object is destroyed. Runs that
// change the file hold it from reading the file to replacing it, so no change is lost to
// another run's save; readers take no lock.
class FileLock {
 public:
  FileLock() = default;
  explicit FileLock(int fd) : fd_(fd) {}
  FileLock(FileLock&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  FileLock& operator=(FileLock&& o) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  int fd_ = -1;
};

// Locks the file at path through the lock file beside it (path + ".lock", created 0600, its
// directory 0700), waiting for another holder; the wait ends when ctx, if given, is cancelled.
base::Result<FileLock> LockFile(const std::string& path, const base::Context* ctx);

// The largest configuration file that Load reads.
inline constexpr std::size_t kMaxFileSize = std::size_t{4} << 20;

// Reads the file at path. A missing file gives an empty configuration.
base::Result<Config> Load(const std::string& path);

// The file's exact text for cfg.
std::string Encode(const Config& cfg);

// Reads TOML text into a configuration; the error names the line where it can.
base::Result<Config> Decode(std::string_view text);

}  // namespace vyr::config
