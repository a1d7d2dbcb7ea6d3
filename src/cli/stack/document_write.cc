// Writing stack documents: the format by -o or the file name, and a file write that never
// leaves the old file half-replaced.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

#include "cli/stack/document.h"
#include "vyr/base/errors.h"
#include "vyr/base/path.h"
#include "vyr/base/strings.h"
#include "vyr/base/syserror.h"
#include "vyr/output/structured.h"

namespace vyr::cli {

using base::Error;
using base::MakePathError;
using base::Result;

output::OutputFormat specFormatForPath(std::string_view path) {
  // The extension runs from the last "." to the end, unless a separator follows it; both
  // "/" and "\" separate, whatever the platform.
  std::size_t dot = path.find_last_of("./\\");
  if (dot == std::string_view::npos || path[dot] != '.') return output::OutputFormat::kJSON;
  std::string ext = base::ToLower(path.substr(dot));
  return ext == ".yaml" || ext == ".yml" ? output::OutputFormat::kYAML
                                         : output::OutputFormat::kJSON;
}

Result<output::OutputFormat> specFormat(const outputFlag& out, std::string_view path) {
  Result<output::StructuredChoice> choice = out.structured();
  if (!choice.ok()) return choice.error();
  if (choice->structured) return choice->format;
  return specFormatForPath(path);
}

namespace detail {

namespace {

// Opening, truncating and writing the file itself: for targets that are no regular file
// (a terminal, a pipe, /dev/null) and where no file can be made beside the target.
Error writeInPlace(const std::string& path, std::string_view data, const DocFileOps& ops) {
  int fd = ops.open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return base::usageError(base::PathError("open", path, errno).Message());
  if (Error e = base::WriteAllTo(ops.write, fd, data, path)) {
    // The old content is gone already; the first part of the new one could pass for a whole
    // document (a YAML document cut at any line still reads), so nothing of it stays.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      [[maybe_unused]] int cut = ::ftruncate(fd, 0);  // the write's error is the one reported
    }
    ops.close(fd);
    return e;
  }
  if (ops.close(fd) != 0) return MakePathError("close", path, errno);
  return {};
}

// The file that a path names, through any symbolic links, so that a link stays a link and
// its target is what gets replaced.
std::string resolvedTarget(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) != nullptr) return buf;
  return path;
}

}  // namespace

DocFileOps systemDocFileOps() {
  return DocFileOps{
      [](const char* p, int flags, mode_t mode) { return ::open(p, flags, mode); },
      ::write,
      ::fsync,
      ::fchmod,
      ::close,
      ::rename,
  };
}

Error writeDocFile(const std::string& path, std::string_view data, const DocFileOps& ops) {
  struct stat st {};
  bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) return writeInPlace(path, data, ops);
  if (!exists) {
    // A dangling link: writing through it is the only way to honour it.
    struct stat lst {};
    if (::lstat(path.c_str(), &lst) == 0) return writeInPlace(path, data, ops);
  }
  // A file that may not be written stays as it is, as an open for writing would refuse it.
  if (exists && ::access(path.c_str(), W_OK) != 0) {
    return base::usageError(base::PathError("open", path, errno).Message());
  }
  const std::string target = exists ? resolvedTarget(path) : path;
  const std::string dir = base::DirName(target);
  const std::string name = target.substr(target.find_last_of('/') + 1);

  std::random_device rd;
  std::uniform_int_distribution<std::uint32_t> pick;
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 100; ++attempt) {
    tmp = base::JoinPath({dir, fmt::format(".{}.{:08x}.tmp", name, pick(rd))});
    fd = ops.open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0 || errno != EEXIST) break;
  }
  if (fd < 0) {
    int err = errno;
    // A writable file in a directory where nothing new may be made: write it in place.
    if (exists && (err == EACCES || err == EPERM || err == EROFS)) {
      return writeInPlace(path, data, ops);
    }
    return base::usageError(base::PathError("open", path, err).Message());
  }

  // From here on every failure closes and removes the new file; the old one is untouched.
  auto fail = [&](Error e, bool open) {
    if (open) ops.close(fd);
    ::unlink(tmp.c_str());
    return e;
  };
  if (exists && ops.fchmod(fd, st.st_mode & 07777) != 0) {
    return fail(MakePathError("chmod", tmp, errno), true);
  }
  if (Error e = base::WriteAllTo(ops.write, fd, data, path)) return fail(e, true);
  if (ops.fsync(fd) != 0) return fail(MakePathError("sync", path, errno), true);
  if (ops.close(fd) != 0) return fail(MakePathError("close", path, errno), false);
  if (ops.rename(tmp.c_str(), target.c_str()) != 0) {
    return fail(
        base::NewError(fmt::format("rename {} {}: {}", tmp, target, base::ErrnoText(errno))),
        false);
  }
  return {};
}

}  // namespace detail

Error writeStackSpec(CLI& c, output::OutputFormat format, std::string_view path,
                     const StackSpec& doc) {
  if (path.empty() || path == "-") return output::Structured(*c.Out, format, doc);
  base::StringWriter text;
  if (Error e = output::Structured(text, format, doc)) return e;
  return detail::writeDocFile(std::string(path), text.str(), detail::systemDocFileOps());
}

}  // namespace vyr::cli
