// Two halves of the sender benchmark (bench/http_bench.sh):
//   http_bench serve          a minimal keep-alive HTTP server on 127.0.0.1; prints its port and
//                             serves until its standard input closes
//   http_bench get URL COUNT  COUNT sequential GETs of URL through the sender, one connection
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "vyr/base/context.h"
#include "vyr/http/curl_client.h"
#include "vyr/http/http_doer.h"

namespace {

// Every request gets this exact body, and get() compares each reply's body with it byte for byte,
// so the server and the client half always agree on it.
const std::string kBody =
    R"({"load_balancer_types":[{"description":"LB11","id":1,"max_connections":10000,)"
    R"("max_services":5,"max_targets":25,"name":"lb11","prices":[]}]})";

// Serves one accepted socket until the peer closes, a read fails or a write comes up short. The
// whole reply, header and body, is built once per connection and reused for each request.
void serveConnection(int c) {
  const std::string reply =
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
      std::to_string(kBody.size()) + "\r\n\r\n" + kBody;
  std::string in;
  char buf[8192];
  for (;;) {
    // The buffer is checked before each read, so several requests that arrive in one read are
    // answered in order. A partial header block stays buffered until more bytes come.
    auto end = in.find("\r\n\r\n");
    if (end != std::string::npos) {
      in.erase(0, end + 4);  // GETs only: no request body
      // A partial write counts as a failure and closes the connection.
      if (::write(c, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) break;
      continue;
    }
    ssize_t n = ::read(c, buf, sizeof buf);
    if (n <= 0) break;
    in.append(buf, static_cast<size_t>(n));
  }
  ::close(c);
}

int serve() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 16) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    std::perror("http_bench serve");
    return 1;
  }
  std::printf("%d\n", ntohs(a.sin_port));
  std::fflush(stdout);
  for (;;) {
    // Waits on the listening socket and standard input together. When standard input reaches end
    // of file, read returns 0 and serve returns; any bytes read from it are dropped.
    pollfd p[2] = {{s, POLLIN, 0}, {0, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) return 1;
    if (p[1].revents) {
      char b;
      if (::read(0, &b, 1) <= 0) return 0;  // stdin closed: stop
    }
    if (p[0].revents & POLLIN) {
      int c = ::accept(s, nullptr, nullptr);
      if (c < 0) continue;
      int one = 1;
      ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      // Each connection gets a detached thread, so several clients are served at once.
      std::thread(serveConnection, c).detach();
    }
  }
}

// With COUNT 1 the i == 1 branch never runs, so first stays at start: "first" prints 0 us and
// "rest" holds the single request. With COUNT 0 both spans are near zero.
int get(const std::string& url, int count) {
  vyr::http::httpDoer d;
  d.hc = vyr::http::NewCurlClient({});
  d.token = "bench-token";
  d.ua = vyr::http::UserAgent("bench");
  vyr::base::Context ctx;
  auto start = std::chrono::steady_clock::now(), first = start;
  for (int i = 0; i < count; ++i) {
    if (i == 1) first = std::chrono::steady_clock::now();
    auto r = d.Do(ctx, {"GET", url, {}, std::nullopt});
    // The first failed request or wrong body stops the run with exit status 1.
    if (!r.ok() || r->body != kBody) {
      std::fprintf(stderr, "request %d failed: %s\n", i,
                   r.ok() ? "wrong body" : r.error().Message().c_str());
      return 1;
    }
  }
  auto end = std::chrono::steady_clock::now();
  auto us = [](auto span) {
    return static_cast<long long>(
        std::chrono::duration_cast<std::chrono::microseconds>(span).count());
  };
  // The first request loads libcurl and connects; the others reuse the connection.
  std::fprintf(stderr, "first %lld us, rest %lld us\n", us(first - start), us(end - first));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "serve" && argc == 2) return serve();
  // atoi gives 0 for a non-numeric COUNT, which means no requests and exit status 0.
  if (mode == "get" && argc == 4) return get(argv[2], std::atoi(argv[3]));
  std::fprintf(stderr, "usage: http_bench serve | http_bench get URL COUNT\n");
  return 2;
}
