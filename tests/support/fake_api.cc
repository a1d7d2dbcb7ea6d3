/*
 * Runs the fake API as a child process and talks to it over loopback HTTP. Start forks the
 * configured Python, keeps the write end of its stdin, and reads one JSON line from its stdout for
 * the port and URLs. The destructor closes that stdin so the child ends. Control requests share
 * one kept connection through Exchange under controlMu_, and the last helpers read the fake's
 * request log.
 */
#include "fake_api.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "vyr/base/strings.h"

namespace vyr::testing {

std::unique_ptr<FakeAPI> FakeAPI::Start(bool https) {
  std::unique_ptr<FakeAPI> f(new FakeAPI());
  int in[2], out[2];
  // Both pipes close on exec; the copies dup2 makes on fds 0 and 1 lack that flag, so the child
  // keeps only those ends.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return nullptr;
  std::vector<std::string> args = {VYR_TEST_PYTHON, VYR_FAKEAPI_DIR, "--watch-stdin",
                                   "--max-seconds", "600"};
  if (https) {
    char tmpl[] = "/tmp/vyr-fake-tls-XXXXXX";
    if (!::mkdtemp(tmpl)) return nullptr;
    f->dir_ = tmpl;
    args.insert(args.end(), {"--https", "--tls-dir", f->dir_});
  }
  pid_t pid = ::fork();
  if (pid < 0) return nullptr;
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Its modules compiled once, in the build tree rather than beside the sources.
    ::setenv("PYTHONPYCACHEPREFIX", VYR_TEST_PYCACHE, 1);
    ::unsetenv("PYTHONDONTWRITEBYTECODE");
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  f->pid_ = pid;
  f->stdin_ = in[1];
  std::string line;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  auto info = nlohmann::json::parse(line, nullptr, false);
  // Parsing without exceptions gives a discarded value on bad JSON, which is reported along with
  // the line read.
  if (info.is_discarded() || !info.contains("port")) {
    std::fprintf(stderr, "fake API did not start: %s\n", line.c_str());
    return nullptr;
  }
  f->port = info["port"].get<int>();
  f->url = info["url"].get<std::string>();
  f->endpoint = info["endpoint"].get<std::string>();
  if (info["ca_file"].is_string()) f->caFile = info["ca_file"].get<std::string>();
  if (info["untrusted_ca_file"].is_string()) {
    f->untrustedCaFile = info["untrusted_ca_file"].get<std::string>();
  }
  return f;
}

FakeAPI::~FakeAPI() {
  if (control_ >= 0) ::close(control_);
  if (stdin_ >= 0) ::close(stdin_);  // the fake stops when its input closes
  if (pid_ > 0) {
    int st = 0;
    // Gives the child up to 100 polls 50 ms apart, about five seconds, to exit after its stdin
    // closed, then kills and reaps it.
    for (int i = 0; i < 100 && ::waitpid(pid_, &st, WNOHANG) == 0; ++i) ::usleep(50000);
    if (::waitpid(pid_, &st, WNOHANG) == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &st, 0);
    }
  }
  if (!dir_.empty()) {
    std::string cmd = "rm -rf '" + dir_ + "'";
    [[maybe_unused]] int rc = std::system(cmd.c_str());
  }
}

std::string FakeAPI::Exchange(const std::string& request, bool& unanswered) {
  unanswered = false;
  bool kept = control_ >= 0;
  if (!kept) {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(s);
      return "";
    }
    control_ = s;
  }
  for (size_t off = 0; off < request.size();) {
    ssize_t n = ::send(control_, request.data() + off, request.size() - off, MSG_NOSIGNAL);
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
  // The head, then as many bytes of body as it announces (every control reply says how many).
  std::string reply;
  char buf[65536];
  size_t want = std::string::npos;
  while (want == std::string::npos || reply.size() < want) {
    ssize_t n = ::read(control_, buf, sizeof buf);
    if (n <= 0) break;
    reply.append(buf, static_cast<size_t>(n));
    auto sep = reply.find("\r\n\r\n");
    if (want == std::string::npos && sep != std::string::npos) {
      // Lowercased, so the header name matches in any case; the leading CRLF means it only matches
      // at the start of a line.
      std::string head = base::ToLower(reply.substr(0, sep));
      auto at = head.find("\r\ncontent-length:");
      if (at == std::string::npos) break;  // no length: read nothing more
      // The searched text is 17 bytes long. With the blank line found at sep 40 and a length of
      // 12, want is 40 + 4 + 12 = 56 bytes.
      want = sep + 4 + std::strtoul(head.c_str() + at + 17, nullptr, 10);
    }
  }
  if (want == std::string::npos || reply.size() != want) {
    ::close(control_);  // closed by the fake, or broken: the next exchange makes a new one
    control_ = -1;
    // Only a kept connection that gave no byte counts as unanswered. Control then sends once more,
    // and because control_ is -1 that exchange connects afresh.
    unanswered = kept && reply.empty();
    return "";
  }
  return reply;
}

nlohmann::json FakeAPI::Control(const std::string& method, const std::string& path,
                                const nlohmann::json& body) {
  // The lock serialises each request and its reply on the one shared socket.
  std::lock_guard<std::mutex> lock(controlMu_);
  std::string data = body.is_null() ? "" : body.dump();
  std::string req = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                    "Content-Length: " + std::to_string(data.size()) + "\r\n\r\n" + data;
  bool unanswered = false;
  std::string reply = Exchange(req, unanswered);
  // A kept connection that the fake closed meanwhile took nothing: the request goes again.
  if (unanswered) reply = Exchange(req, unanswered);
  auto sep = reply.find("\r\n\r\n");
  // Success needs " 200 " before the first CRLF, that is, on the status line. When it is absent,
  // find returns npos, which is larger than any position.
  if (sep == std::string::npos || reply.find(" 200 ") > reply.find("\r\n")) {
    std::fprintf(stderr, "control %s %s failed: %s\n", method.c_str(), path.c_str(), reply.c_str());
    return nullptr;
  }
  return nlohmann::json::parse(reply.substr(sep + 4), nullptr, false);
}

FakeAPI* SharedFakeAPI() {
  // A function-local static, started on the first call; its destructor stops the fake at process
  // exit.
  static const std::unique_ptr<FakeAPI> fake = FakeAPI::Start();
  return fake.get();
}

nlohmann::json LoggedHeader(const nlohmann::json& entry, const std::string& name) {
  // The first pair whose name matches wins.
  for (const auto& h : entry["headers"]) {
    if (base::ToLower(h[0].get<std::string>()) == base::ToLower(name)) return h[1];
  }
  return nullptr;
}

std::vector<std::string> SentLines(FakeAPI& fake) {
  std::vector<std::string> lines;
  for (const auto& r : fake.Requests()) {
    std::string query = r["query"];
    lines.push_back(r["method"].get<std::string>() + " " + r["path"].get<std::string>() +
                    (query.empty() ? "" : "?" + query));
  }
  return lines;
}

}  // namespace vyr::testing
