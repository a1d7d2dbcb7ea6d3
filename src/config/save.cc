// Reading the file whole, and replacing it atomically: a reader sees the old file or the new
// one, never a half-written one, and a failed save leaves the old file as it was.
#include <sys/file.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <random>

#include "config/file_ops.h"
#include "vyr/base/errors.h"
#include "vyr/base/io.h"
#include "vyr/base/path.h"
#include "vyr/base/strings.h"
#include "vyr/base/syserror.h"
#include "vyr/base/utf8.h"
#include "vyr/config/config.h"

namespace vyr::config {

using base::Error;
using base::MakePathError;
using base::Result;

namespace detail {
namespace {

// A TOML text must be UTF-8: writing other bytes would leave a file that no later run can read.
Error checkEncodable(const Config& cfg) {
  auto bad = [](std::string_view what) {
    return base::NewError(
        fmt::format("cannot save the configuration: {} is not valid UTF-8", what));
  };
  if (!base::ValidUTF8(cfg.ActiveContext)) return bad("the active context's name");
  for (const auto& c : cfg.Contexts) {
    if (!base::ValidUTF8(c.Name)) return bad(fmt::format("the name {}", base::Quote(c.Name)));
    const std::string of = base::Quote(c.Name);
    if (!base::ValidUTF8(c.Token)) return bad(fmt::format("the token of context {}", of));
    if (!base::ValidUTF8(c.Endpoint)) return bad(fmt::format("the endpoint of context {}", of));
  }
  return {};
}

// The reader takes files of up to kMaxFileSize bytes: a larger file would be saved and then
// refused by every later run, this command's own next run included. The longest value is
// named when the file would fit without it; otherwise the file as a whole is.
Error checkReadable(const Config& cfg, std::size_t size) {
  if (size <= kMaxFileSize) return {};
  const std::string over =
      fmt::format("the configuration file would be {} bytes, more than vyr reads ({} MiB)", size,
                  kMaxFileSize >> 20);
  std::size_t longest = cfg.ActiveContext.size();
  std::string what = "context name";
  auto consider = [&](const std::string& value, std::string_view kind, const std::string& name) {
    if (value.size() <= longest) return;
    longest = value.size();
    what =
        kind == "name" ? "context name" : fmt::format("{} of context {}", kind, base::Quote(name));
  };
  for (const auto& c : cfg.Contexts) {
    consider(c.Name, "name", c.Name);
    consider(c.Token, "token", c.Name);
    consider(c.Endpoint, "endpoint", c.Name);
  }
  // A value's text in the file is at least as long as the value.
  if (size - longest <= kMaxFileSize) return base::usageErrorf("{} too long: {}", what, over);
  return base::usageErrorf("configuration too large: {}", over);
}

// A name in a directory as RawDir gives it.
std::string inDir(const std::string& dir, std::string_view name) {
  return dir == "/" ? fmt::format("/{}", name) : fmt::format("{}/{}", dir, name);
}

}  // namespace

std::string RawDir(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

Result<std::string> FollowLinks(const std::string& path) {
  std::string p = path;
  // As many hops as the system itself follows before it gives up.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    char buf[PATH_MAX];
    ssize_t n = ::readlink(p.c_str(), buf, sizeof buf);
    if (n < 0) return MakePathError("readlink", p, errno);
    if (static_cast<std::size_t>(n) == sizeof buf) {
      return MakePathError("readlink", p, ENAMETOOLONG);
    }
    std::string to(buf, static_cast<std::size_t>(n));
    p = to.front() == '/' ? to : inDir(RawDir(p), to);
  }
  return MakePathError("open", path, ELOOP);
}

Error MkdirAll(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return MakePathError("mkdir", dir, ENOTDIR);
  }
  std::string parent = base::DirName(dir);
  if (parent != dir && parent != "." && parent != "/") {
    if (Error e = MkdirAll(parent)) return e;
  }
  if (::mkdir(dir.c_str(), 0700) != 0) {
    int err = errno;
    if (::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return MakePathError("mkdir", dir, err);
  }
  return {};
}

Error SaveWith(const Config& cfg, const std::string& link, const FileOps& ops) {
  // A configuration kept elsewhere through a symbolic link (a folder of dotfiles) stays
  // there: the link's target is replaced, and the link stays a link.
  Result<std::string> target = FollowLinks(link);
  if (!target.ok()) return target.error();
  const std::string& path = *target;
  const std::string dir = path == link ? base::DirName(path) : RawDir(path);
  if (Error e = MkdirAll(dir)) return e;
  if (Error e = checkEncodable(cfg)) return e;
  const std::string text = Encode(cfg);
  if (Error e = checkReadable(cfg, text.size())) return e;

  std::random_device rd;
  std::uniform_int_distribution<std::uint32_t> pick;
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 10000; ++attempt) {
    const std::string name = fmt::format(".config-{}.toml", pick(rd));
    tmp = path == link ? base::JoinPath({dir, name}) : inDir(dir, name);
    fd = ops.createExclusive(tmp.c_str());
    if (fd >= 0 || errno != EEXIST) break;
  }
  if (fd < 0) return MakePathError("open", tmp, errno);

  // From here on a failure closes and removes the temporary file; the old file is untouched.
  auto fail = [&](Error e, bool open) {
    if (open) ops.close(fd);
    ::unlink(tmp.c_str());
    return e;
  };
  if (ops.fchmod(fd, 0600) != 0) return fail(MakePathError("chmod", tmp, errno), true);
  if (Error e = base::WriteAllTo(ops.write, fd, text, tmp)) return fail(e, true);
  if (ops.fsync(fd) != 0) return fail(MakePathError("sync", tmp, errno), true);
  if (ops.close(fd) != 0) return fail(MakePathError("close", tmp, errno), false);
  if (ops.rename(tmp.c_str(), path.c_str()) != 0) {
    return fail(base::NewError(fmt::format("rename {} {}: {}", tmp, path, base::ErrnoText(errno))),
                false);
  }
  if (ops.chmod(path.c_str(), 0600) != 0) return MakePathError("chmod", path, errno);
  return {};
}

}  // namespace detail

FileLock& FileLock::operator=(FileLock&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

Result<FileLock> LockFile(const std::string& path, const base::Context* ctx) {
  // The lock belongs to the file that a save replaces: runs that reach it through a link and
  // runs that name it directly take the same lock.
  Result<std::string> target = detail::FollowLinks(path);
  if (!target.ok()) return target.error();
  const std::string dir = *target == path ? base::DirName(path) : detail::RawDir(*target);
  if (Error e = detail::MkdirAll(dir)) return e;
  // The lock file stays: removing it would let two runs lock two different files.
  const std::string lockPath = *target + ".lock";
  int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return MakePathError("open", lockPath, errno);
  FileLock lock(fd);
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return MakePathError("lock", lockPath, errno);
    if (ctx && ctx->Cancelled()) return ctx->Err();
  }
  return lock;
}

Error Config::Save(const std::string& path) const {
  return detail::SaveWith(*this, path, detail::FileOps{});
}

Result<Config> Load(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return Config{};
    return MakePathError("open", path, errno);
  }
  // A few hundred bytes per context: the limit only stops a file without end (a device, a
  // runaway script) from taking all memory.
  base::FdReader file(fd);
  Result<std::string> text = base::ReadAll(file, kMaxFileSize);
  if (!text.ok()) {
    ::close(fd);
    if (text.error().Is<base::InputTooLargeError>()) {
      return base::Errorf("read {}: file too large ({})", path, text.error().Message());
    }
    std::string why = text.error().Message();
    if (why.rfind("read: ", 0) == 0) why = why.substr(6);
    return base::Errorf("read {}: {}", path, why);
  }
  ::close(fd);
  Result<Config> cfg = Decode(*text);
  if (!cfg.ok()) {
    return base::Wrap(cfg.error(), fmt::format("invalid config file {}: {}", path, cfg.error()));
  }
  return cfg;
}

}  // namespace vyr::config
