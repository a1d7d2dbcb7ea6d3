// The system calls that saving the configuration makes, replaceable so that tests can make
// any one of them fail.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "vyr/base/error.h"
#include "vyr/config/config.h"

namespace vyr::config::detail {

struct FileOps {
  // Creates a new file exclusively, readable and writable by the owner only.
  int (*createExclusive)(const char* path) = [](const char* p) {
    return ::open(p, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  };
  int (*fchmod)(int fd, mode_t mode) = ::fchmod;
  ssize_t (*write)(int fd, const void* buf, size_t n) = ::write;
  int (*fsync)(int fd) = ::fsync;
  int (*close)(int fd) = ::close;
  int (*rename)(const char* from, const char* to) = ::rename;
  int (*chmod)(const char* path, mode_t mode) = ::chmod;
};

base::Error SaveWith(const Config& cfg, const std::string& path, const FileOps& ops);

// The file that path names once every symbolic link in its last part is followed (path itself
// when it is no link): the file that a save replaces and whose lock guards it. A link that
// leads nowhere names the file it would create.
base::Result<std::string> FollowLinks(const std::string& path);

// The directory part of a path as written, "." when it has none. Unlike base::DirName it
// leaves ".." as it is, which only the system resolves rightly after a linked directory.
std::string RawDir(const std::string& path);

// Creates dir and any missing parents with mode 0700; existing directories stay as they are.
base::Error MkdirAll(const std::string& dir);

}  // namespace vyr::config::detail
