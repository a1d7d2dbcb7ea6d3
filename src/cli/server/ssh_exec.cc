#include "cli/server/ssh_exec.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "vyr/base/strings.h"
#include "vyr/base/syserror.h"

extern char** environ;

namespace vyr::cli {

std::string sshIPv6Host(std::string_view network) {
  std::string host(network);
  if (base::HasSuffix(host, "/64")) host.resize(host.size() - 3);
  if (base::HasSuffix(host, "::")) host += '1';
  return host;
}

namespace {

bool addressChar(char ch) {
  return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F') ||
         ch == '.' || ch == ':' || ch == '/';
}

}  // namespace

base::Result<std::string> sshAddress(const api::Server& s, bool ipv6) {
  const auto& entry = ipv6 ? s.public_net.ipv6 : s.public_net.ipv4;
  std::string_view family = ipv6 ? "IPv6" : "IPv4";
  std::string address;
  if (entry && entry->ip) address = ipv6 ? sshIPv6Host(*entry->ip) : *entry->ip;
  if (address.empty()) return base::Errorf("server {} has no public {} address", s.id, family);
  bool usable = address[0] != '-';
  for (char ch : address) usable = usable && addressChar(ch);
  if (!usable) {
    return base::Errorf("server {} has an invalid public {} address {}", s.id, family,
                        base::Quote(address));
  }
  return address;
}

std::vector<std::string> sshArgv(std::string_view program, const SshOptions& o,
                                 std::string_view address, const std::vector<std::string>& extra) {
  std::vector<std::string> argv = {std::string(program), "-l", o.user, "-p", std::to_string(o.port),
                                   std::string(address)};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return argv;
}

namespace {

// 0 when path names a file this process may execute, else the errno that says why not.
int executable(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode) || (st.st_mode & 0111) == 0) return EACCES;
  if (::access(path.c_str(), X_OK) != 0) return errno;
  return 0;
}

}  // namespace

base::Result<std::string> lookPath(std::string_view name, std::string_view searchPath) {
  std::string file(name);
  if (file.find('/') != std::string::npos) {
    if (int err = executable(file)) {
      return base::Errorf("exec: {}: {}", base::Quote(file), base::ErrnoText(err));
    }
    return file;
  }
  if (!file.empty()) {
    for (const std::string& dir : base::Split(searchPath, ":")) {
      // A relative entry (the empty one included) would run a program of the working
      // directory.
      if (dir.empty() || dir[0] != '/') continue;
      std::string candidate = dir;
      if (!base::HasSuffix(candidate, "/")) candidate += '/';
      candidate += file;
      if (executable(candidate) == 0) return candidate;
    }
  }
  return base::Errorf("exec: {}: executable file not found in $PATH", base::Quote(file));
}

namespace {

// Marks every open socket close-on-exec, so no connection to the API reaches the new
// program. Other descriptors are the caller's and stay as they are.
void closeSocketsOnExec() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return;
  int own = ::dirfd(dir);
  while (struct dirent* e = ::readdir(dir)) {
    char* end = nullptr;
    long fd = std::strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end != '\0' || fd < 3 || fd == own) continue;
    int n = static_cast<int>(fd);
    struct stat st {};
    if (::fstat(n, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    int flags = ::fcntl(n, F_GETFD);
    if (flags >= 0) ::fcntl(n, F_SETFD, flags | FD_CLOEXEC);
  }
  ::closedir(dir);
}

}  // namespace

base::Error execReplace(const std::string& path, const std::vector<std::string>& argv) {
  std::fflush(nullptr);
  closeSocketsOnExec();
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGPIPE}) {
    std::signal(sig, SIG_DFL);
    sigaddset(&set, sig);
  }
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ::execve(path.c_str(), args.data(), environ);
  return base::NewError(base::ErrnoText(errno));
}

}  // namespace vyr::cli
