// The two halves of the big-list benchmark (bench/biglist/run.py):
//
//   biglist_bench serve PAGES_FILE [SERVER_FILE]
//     serves pre-generated pages of GET /v1/servers from memory over kept-alive HTTP/1.1
//     connections on 127.0.0.1. PAGES_FILE holds one reply body per line, page 1 first
//     (bench/biglist/pages.py writes it). Prints its port on one line and serves until its
//     standard input closes. A page past the last is an empty list without a next page; any
//     other request is a 404, but for GET /v1/servers/ID when SERVER_FILE is given: its contents
//     (one server's reply body) whatever the ID.
//   biglist_bench run OUT PROGRAM ARGS...
//     runs the program once with its standard output to the file OUT and prints its wall time
//     in microseconds, its peak RSS in kilobytes and its page faults. A small process of its own
//     starts it, so the peak RSS is the program's (a child started by a large interpreter would
//     report the interpreter's).
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

std::vector<std::string> pages;
std::string emptyPage;
std::string oneServer;  // the body of GET /v1/servers/ID, when given

std::string header(int status, std::size_t length) {
  return "HTTP/1.1 " + std::string(status == 200 ? "200 OK" : "404 Not Found") +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(length) +
         "\r\n\r\n";
}

// The body for one request target, or null for a 404.
const std::string* route(std::string_view target) {
  constexpr std::string_view kPath = "/v1/servers";
  if (target.substr(0, kPath.size()) != kPath) return nullptr;
  target.remove_prefix(kPath.size());
  if (!oneServer.empty() && target.size() > 1 && target[0] == '/') return &oneServer;
  if (!target.empty() && target[0] != '?') return nullptr;
  long page = 1;
  auto at = target.find("page=");
  while (at != std::string_view::npos && at > 0 && target[at - 1] != '?' && target[at - 1] != '&') {
    at = target.find("page=", at + 1);
  }
  if (at != std::string_view::npos) {
    std::string_view v = target.substr(at + 5);
    std::from_chars(v.data(), v.data() + v.size(), page);
  }
  if (page < 1) return nullptr;
  if (static_cast<std::size_t>(page) > pages.size()) return &emptyPage;
  return &pages[static_cast<std::size_t>(page) - 1];
}

bool writeAll(int fd, const std::string& head, const std::string& body) {
  iovec iov[2] = {{const_cast<char*>(head.data()), head.size()},
                  {const_cast<char*>(body.data()), body.size()}};
  int n = 2;
  iovec* v = iov;
  while (n > 0) {
    ssize_t w = ::writev(fd, v, n);
    if (w < 0) return false;
    auto done = static_cast<std::size_t>(w);
    while (n > 0 && done >= v->iov_len) {
      done -= v->iov_len;
      ++v;
      --n;
    }
    if (n > 0) {
      v->iov_base = static_cast<char*>(v->iov_base) + done;
      v->iov_len -= done;
    }
  }
  return true;
}

void serveConnection(int c) {
  static const std::string kNotFound = R"({"error":{"code":"not_found","message":"not found"}})";
  std::string in;
  char buf[16384];
  for (;;) {
    auto end = in.find("\r\n\r\n");
    if (end != std::string::npos) {
      std::string_view line(in.data(), in.find("\r\n"));
      std::string_view target;
      if (auto sp = line.find(' '); sp != std::string_view::npos) {
        target = line.substr(sp + 1);
        target = target.substr(0, target.find(' '));
      }
      const std::string* body = line.substr(0, 4) == "GET " ? route(target) : nullptr;
      bool ok = body ? writeAll(c, header(200, body->size()), *body)
                     : writeAll(c, header(404, kNotFound.size()), kNotFound);
      in.erase(0, end + 4);  // GETs only: no request body
      if (!ok) break;
      continue;
    }
    ssize_t n = ::read(c, buf, sizeof buf);
    if (n <= 0) break;
    in.append(buf, static_cast<std::size_t>(n));
  }
  ::close(c);
}

}  // namespace

int run(const char* out, char** argv) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    int fd = ::open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = ::open("/dev/null", O_RDONLY);
    if (fd < 0 || in < 0 || ::dup2(fd, 1) < 0 || ::dup2(in, 0) < 0) std::_Exit(126);
    ::execv(argv[0], argv);
    std::_Exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) {
    std::perror("biglist_bench run");
    return 1;
  }
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                  start)
                .count();
  std::printf("%lld %ld %ld\n", static_cast<long long>(us), usage.ru_maxrss,
              usage.ru_minflt + usage.ru_majflt);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "biglist_bench run: %s failed (status %d)\n", argv[0], status);
    return 1;
  }
  return 0;
}

int serve(const char* file, const char* serverFile) {
  std::ifstream f(file);
  for (std::string line; std::getline(f, line);) pages.push_back(std::move(line));
  if (serverFile != nullptr) {
    std::ifstream one(serverFile);
    std::getline(one, oneServer);
  }
  if (pages.empty()) {
    std::fprintf(stderr, "biglist_bench: no pages in %s\n", file);
    return 1;
  }
  emptyPage = R"({"meta":{"pagination":{"last_page":)" + std::to_string(pages.size()) +
              R"(,"next_page":null,"page":)" + std::to_string(pages.size() + 1) +
              R"(,"per_page":50,"previous_page":null,"total_entries":0}},"servers":[]})";

  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 64) != 0) {
    std::perror("biglist_bench serve");
    return 1;
  }
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  std::printf("%d\n", ntohs(a.sin_port));
  std::fflush(stdout);

  // Ends the process when standard input closes.
  std::thread([] {
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    std::_Exit(0);
  }).detach();

  for (;;) {
    int c = ::accept(s, nullptr, nullptr);
    if (c < 0) continue;
    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::thread(serveConnection, c).detach();
  }
}

int main(int argc, char** argv) {
  std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "serve" && (argc == 3 || argc == 4)) {
    return serve(argv[2], argc == 4 ? argv[3] : nullptr);
  }
  if (mode == "run" && argc >= 4) return run(argv[2], argv + 3);
  std::fprintf(stderr,
               "usage: biglist_bench serve PAGES_FILE [SERVER_FILE] | run OUT PROGRAM ARGS...\n");
  return 2;
}
