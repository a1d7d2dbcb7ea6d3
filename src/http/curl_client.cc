#include "vyr/http/curl_client.h"

#include <poll.h>
#include <sys/mman.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>
#include <optional>
#include <thread>

#include "curl_lib.h"
#include "vyr/base/redact.h"
#include "vyr/base/strings.h"
#include "vyr/http/trace.h"

namespace vyr::http {

namespace {

using base::Error;
using base::Result;

// The most libcurl reads from the connection at a time (CURLOPT_BUFFERSIZE).
constexpr long kReadPiece = 256 * 1024;

bool isTokenChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

// Header names are tokens; values hold no control character but the tab. A value with a line
// break would otherwise end the header and start another one.
Error checkHeaders(const std::vector<api::Header>& headers) {
  for (const auto& h : headers) {
    if (h.name.empty() || !std::all_of(h.name.begin(), h.name.end(), [](char c) {
          return isTokenChar(static_cast<unsigned char>(c));
        })) {
      return base::Errorf("invalid header field name {}", base::Quote(h.name));
    }
    for (char ch : h.value) {
      auto c = static_cast<unsigned char>(ch);
      if ((c < 0x20 && c != '\t') || c == 0x7f) {
        return base::Errorf("invalid header field value for {}", base::Quote(h.name));
      }
    }
  }
  return {};
}

bool isLoopback(std::string_view host) {
  // host may carry a port, and an IPv6 address comes in brackets.
  if (!host.empty() && host[0] == '[') {
    auto end = host.find(']');
    return host.substr(1, end == std::string_view::npos ? end : end - 1) == "::1";
  }
  host = host.substr(0, host.find(':'));
  return base::ToLower(host) == "localhost" || base::HasPrefix(host, "127.");
}

std::string firstSet(const std::function<std::string(std::string_view)>& getenv,
                     std::initializer_list<std::string_view> names) {
  for (auto n : names) {
    std::string v = getenv(n);
    if (!v.empty()) return v;
  }
  return {};
}

// A large body is read into memory the kernel may back with huge pages: faulting in 64 MiB a
// page at a time costs more than receiving it. Only whole huge pages inside the buffer are
// advised; where the kernel declines, nothing changes.
void adviseLargeBuffer(std::string& body) {
#if defined(MADV_HUGEPAGE) && !defined(VYR_PLAIN)
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  if (body.capacity() < 2 * kHuge) return;
  auto start = reinterpret_cast<std::uintptr_t>(body.data());
  std::uintptr_t first = (start + kHuge - 1) & ~(kHuge - 1);
  std::uintptr_t last = (start + body.capacity()) & ~(kHuge - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)body;
#endif
}

// Room for n bytes in all, taken exactly: std::string's reserve may round a growth up to
// twice the old room, which could take the buffer past the most a body may hold.
void reserveExactly(std::string& body, std::size_t n) {
  if (n <= body.capacity()) return;
  std::string room;
  room.reserve(n);
  adviseLargeBuffer(room);  // before the copy touches it
  room.append(body);
  body.swap(room);
}

// Room for `more` bytes after what the body holds, which the caller has checked against the
// cap: the buffer grows by doubling, never past the cap, so a body of the most a reply may
// hold is copied only a few times and never allocated beyond it.
void makeRoom(std::string& body, std::size_t more) {
  std::size_t need = body.size() + more;
  if (need <= body.capacity()) return;
  reserveExactly(body, std::min(std::max(need, 2 * body.capacity()), kMaxReplyBody));
}

// Whether a few megabytes could still be had: far more than any allocation of libcurl's in a
// transfer, and than it frees when one fails. Mapped and given back at once, never touched.
bool memoryToSpare() {
  constexpr std::size_t kSpare = std::size_t{4} << 20;
  void* p = ::mmap(nullptr, kSpare, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return false;
  ::munmap(p, kSpare);
  return true;
}

class CurlClient final : public HttpClient {
 public:
  explicit CurlClient(CurlConfig cfg) : cfg_(std::move(cfg)) {}
  ~CurlClient() override {
    if (lib_ && easy_) lib_->easy_cleanup(easy_);
    if (lib_ && multi_) lib_->multi_cleanup(multi_);
  }
  CurlClient(const CurlClient&) = delete;
  CurlClient& operator=(const CurlClient&) = delete;

  Result<api::HttpResponse> Send(const base::Context& ctx, const api::HttpRequest& req) override;
  void Reuse(std::string body) override {
    if (body.capacity() > spare_.capacity()) spare_ = std::move(body);
  }
  void Meanwhile(std::function<void()> work) override { meanwhile_ = std::move(work); }

 private:
  Error ensureHandles();
  std::string masked(std::string_view why) const;
  Error setup(const api::HttpRequest& req, const URLParts& url, curl_slist** headers);
  static size_t onBody(char* data, size_t size, size_t n, void* self);
  static size_t onHeader(char* data, size_t size, size_t n, void* self);
  size_t header(std::string_view line);

  CurlConfig cfg_;
  const curl::Lib* lib_ = nullptr;
  CURLM* multi_ = nullptr;
  CURL* easy_ = nullptr;  // kept between requests: it holds the open connections
  api::HttpResponse resp_;
  std::string spare_;                // a body given back, whose memory the next reply is read into
  std::function<void()> meanwhile_;  // work for the next Send, run once its request is sent
  std::size_t headerBytes_ = 0;      // of every reply of this attempt, interim ones included
  std::optional<ReplyTooLargeError::Part> tooLarge_;
  bool outOfMemory_ = false;  // a callback could not have the memory it needed
  char errbuf_[CURL_ERROR_SIZE] = {};
};

// Returning less than was given ends the transfer with CURLE_WRITE_ERROR. Nothing may be
// thrown through libcurl: memory that cannot be had ends the transfer, and Send then fails
// as the allocation would have.
size_t CurlClient::onBody(char* data, size_t size, size_t n, void* self) {
  auto* c = static_cast<CurlClient*>(self);
  if (size * n > kMaxReplyBody - c->resp_.body.size()) {
    c->tooLarge_ = ReplyTooLargeError::kBody;
    return 0;
  }
  try {
    makeRoom(c->resp_.body, size * n);
  } catch (const std::bad_alloc&) {
    c->outOfMemory_ = true;
    return 0;
  }
  c->resp_.body.append(data, size * n);
  return size * n;
}

size_t CurlClient::onHeader(char* data, size_t size, size_t n, void* self) {
  auto* c = static_cast<CurlClient*>(self);
  try {
    return c->header(std::string_view(data, size * n));
  } catch (const std::bad_alloc&) {
    c->outOfMemory_ = true;
    return 0;
  }
}

size_t CurlClient::header(std::string_view line) {
  headerBytes_ += line.size();
  if (headerBytes_ > kMaxReplyHeader) {
    tooLarge_ = ReplyTooLargeError::kHeader;
    return 0;
  }
  if (base::HasPrefix(line, "HTTP/")) {
    resp_.headers.clear();  // a new reply (after a 100 Continue)
    resp_.protocol = std::string(line.substr(0, line.find_first_of(" \r\n")));
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    resp_.headers.push_back({std::string(base::TrimSpace(line.substr(0, colon))),
                             std::string(base::TrimSpace(line.substr(colon + 1)))});
    // The body's room taken at once, never more than the most a body may hold: only a
    // hint, what arrives is counted as before (a longer reply is refused on its first byte
    // past the cap). A given-back buffer a little too small for this page grows as the
    // body would, so pages of slowly growing size do not each take new memory.
    const api::Header& h = resp_.headers.back();
    std::size_t length = 0;
    if (base::EqualFold(h.name, "content-length") && !h.value.empty() &&
        std::from_chars(h.value.data(), h.value.data() + h.value.size(), length).ec ==
            std::errc()) {
      makeRoom(resp_.body, std::min(length, kMaxReplyBody));
    }
  }
  return line.size();
}

// libcurl's messages may quote a proxy setting whole ("Unsupported proxy syntax in
// 'http://user:password@[::1'"), even one no URL parser could split: its user information
// is masked as it was written, and that of every URL the message holds.
std::string CurlClient::masked(std::string_view why) const {
  std::string out = base::MaskText(why, base::UserinfoOf(cfg_.httpsProxy));
  out = base::MaskText(out, base::UserinfoOf(cfg_.httpProxy));
  return base::RedactURLsIn(out);
}

Error CurlClient::ensureHandles() {
  if (!lib_) {
    auto lib = curl::Load(cfg_.library);
    if (!lib.ok()) {
      return base::Wrap(lib.error(), fmt::format("{} (install the {} package)",
                                                 lib.error().Message(), kCurlPackage));
    }
    lib_ = *lib;
  }
  if (!multi_) multi_ = lib_->multi_init();
  if (!multi_) return base::NewError("cannot initialise libcurl");
  // A handle is refused only for the memory it needs.
  if (!easy_) easy_ = lib_->easy_init();
  if (!easy_) throw std::bad_alloc();
  return {};
}

Error CurlClient::setup(const api::HttpRequest& req, const URLParts& url, curl_slist** headers) {
  CURL* e = easy_;
  auto& L = *lib_;
  CURLcode rc = CURLE_OK;
  auto set = [&](CURLoption opt, auto value) {
    if (rc == CURLE_OK) rc = L.easy_setopt(e, opt, value);
  };
  set(CURLOPT_URL, req.url.c_str());
  // Only the web's own protocols. A redirect is returned as it came: the sender decides
  // whether it stays within the endpoint, and libcurl would follow it anywhere.
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_FOLLOWLOCATION, 0L);
  if (req.method != "GET") {
    // On a kept-alive connection that closes before any byte of the reply, libcurl sends the
    // request again on a new one. A change that may have been made must not go out twice, so
    // it always gets a connection of its own, where libcurl never repeats it.
    set(CURLOPT_FRESH_CONNECT, 1L);
  }
  set(CURLOPT_NOSIGNAL, 1L);
  // A reply is read in pieces of this size: a page of a list is about 100 KB, which libcurl's
  // own 16 KB take six reads and as many waits for, each a system call.
  set(CURLOPT_BUFFERSIZE, kReadPiece);
  set(CURLOPT_ERRORBUFFER, errbuf_);
  set(CURLOPT_WRITEFUNCTION, &CurlClient::onBody);
  set(CURLOPT_WRITEDATA, static_cast<void*>(this));
  set(CURLOPT_HEADERFUNCTION, &CurlClient::onHeader);
  set(CURLOPT_HEADERDATA, static_cast<void*>(this));
  if (!cfg_.caFile.empty()) set(CURLOPT_CAINFO, cfg_.caFile.c_str());
  if (!cfg_.caDir.empty()) set(CURLOPT_CAPATH, cfg_.caDir.c_str());
  const std::string& proxy = url.scheme == "https" ? cfg_.httpsProxy : cfg_.httpProxy;
  // An empty proxy also keeps libcurl from reading proxies from the environment itself.
  set(CURLOPT_PROXY, isLoopback(url.host) ? "" : proxy.c_str());
  if (!cfg_.noProxy.empty()) set(CURLOPT_NOPROXY, cfg_.noProxy.c_str());

  bool hasContentType = false;
  for (const auto& h : req.headers) {
    if (base::EqualFold(h.name, "content-type")) hasContentType = true;
    std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
    *headers = L.slist_append(*headers, line.c_str());
  }
  // libcurl's own additions: a form Content-Type on a POST and "Expect: 100-continue".
  if (!hasContentType) *headers = L.slist_append(*headers, "Content-Type:");
  *headers = L.slist_append(*headers, "Expect:");
  set(CURLOPT_HTTPHEADER, *headers);

  if (req.method == "GET" && !req.body) {
    set(CURLOPT_HTTPGET, 1L);
  } else if (req.body || req.method == "POST" || req.method == "PUT") {
    static const char kNoBody[] = "";
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body ? req.body->size() : 0));
    set(CURLOPT_POSTFIELDS, req.body ? req.body->data() : kNoBody);
    if (req.method != "POST") set(CURLOPT_CUSTOMREQUEST, req.method.c_str());
  } else {
    set(CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }
  if (rc != CURLE_OK) return base::Errorf("cannot set up the request: {}", L.easy_strerror(rc));
  return {};
}

Result<api::HttpResponse> CurlClient::Send(const base::Context& ctx, const api::HttpRequest& req) {
  URLParts url = SplitURL(req.url);
  std::string scheme = base::ToLower(url.scheme);
  if (scheme != "http" && scheme != "https") {
    return base::Errorf("unsupported protocol scheme {}", base::Quote(url.scheme));
  }
  if (url.host.empty()) return base::NewError("no host in request URL");
  if (Error err = checkHeaders(req.headers)) return err;
  if (Error err = ctx.Err()) return err;
  if (Error err = ensureHandles()) return err;

  // Work handed over for this request's wait; dropped, unrun, where the request fails before
  // it is sent (its owner then runs it).
  std::function<void()> meanwhile = std::move(meanwhile_);
  meanwhile_ = nullptr;
  resp_ = api::HttpResponse{};
  resp_.body = std::move(spare_);
  resp_.body.clear();
  spare_ = std::string();
  headerBytes_ = 0;
  tooLarge_.reset();
  outOfMemory_ = false;
  errbuf_[0] = '\0';
  lib_->easy_reset(easy_);
  curl_slist* headers = nullptr;
  struct Cleanup {
    const curl::Lib* lib;
    curl_slist** list;
    ~Cleanup() { lib->slist_free_all(*list); }
  } cleanup{lib_, &headers};
  if (Error err = setup(req, url, &headers)) return err;

  // The attempt's time limit, shortened to the context's deadline.
  auto limit = cfg_.timeout;
  bool deadlineLimits = false;
  if (auto dl = ctx.Deadline(); dl && *dl - base::Clock::now() <= limit) {
    limit = *dl - base::Clock::now();
    deadlineLimits = true;
  }
  auto ms = std::max<long>(
      1, static_cast<long>(std::chrono::ceil<std::chrono::milliseconds>(limit).count()));
  lib_->easy_setopt(easy_, CURLOPT_TIMEOUT_MS, ms);

  if (CURLMcode mc = lib_->multi_add_handle(multi_, easy_); mc != CURLM_OK) {
    return base::NewError(lib_->multi_strerror(mc));
  }
  struct Detach {
    const curl::Lib* lib;
    CURLM* m;
    CURL* e;
    ~Detach() { lib->multi_remove_handle(m, e); }
  } detach{lib_, multi_, easy_};

  CURLcode result = CURLE_OK;
  for (bool done = false; !done;) {
    int running = 0;
    if (CURLMcode mc = lib_->multi_perform(multi_, &running); mc != CURLM_OK) {
      return base::NewError(lib_->multi_strerror(mc));
    }
    int queued = 0;
    while (CURLMsg* msg = lib_->multi_info_read(multi_, &queued)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy_) {
        result = msg->data.result;
        done = true;
      }
    }
    if (done) break;
    if (meanwhile) {
      // The request is on its way: the work is done while its reply comes.
      std::function<void()> work = std::move(meanwhile);
      meanwhile = nullptr;
      work();
      continue;
    }
    if (ctx.Done()) return ctx.Err();
    // Wake on the transfer's sockets, on the context's cancellation, or to check the deadline.
    curl_waitfd cancel{ctx.Fd(), CURL_WAIT_POLLIN, 0};
    int n = 0;
    lib_->multi_poll(multi_, &cancel, ctx.Fd() >= 0 ? 1 : 0, 200, &n);
  }
  if (result != CURLE_OK) {
    if (ctx.Done()) return ctx.Err();
    if (tooLarge_) return base::MakeError<ReplyTooLargeError>(*tooLarge_);
    if (outOfMemory_) throw std::bad_alloc();
    // libcurl gives the same code for an allocation that failed and for a header line longer
    // than it holds (its own limit is below ours). Before any body byte and with memory to
    // spare it was the line; otherwise memory ran out, and Send fails as the allocation did.
    if (result == CURLE_OUT_OF_MEMORY) {
      if (resp_.body.empty() && memoryToSpare()) {
        return base::MakeError<ReplyTooLargeError>(ReplyTooLargeError::kHeader);
      }
      throw std::bad_alloc();
    }
    // The resolver's thread (libcurl resolves every host on a thread of its own) cannot be
    // started without room for its stack.
    if (result == CURLE_COULDNT_RESOLVE_HOST && !memoryToSpare()) throw std::bad_alloc();
    // curl's own clock may run out a moment before the context's: it is the same deadline,
    // reported once it is reached.
    if (result == CURLE_OPERATION_TIMEDOUT && deadlineLimits) {
      std::this_thread::sleep_until(*ctx.Deadline());
      return base::MakeError<base::DeadlineError>();
    }
    std::string why = masked(errbuf_[0] ? std::string(errbuf_) : lib_->easy_strerror(result));
    long oserr = 0;
    if (result == CURLE_COULDNT_CONNECT &&
        lib_->easy_getinfo(easy_, CURLINFO_OS_ERRNO, &oserr) == CURLE_OK && oserr != 0) {
      why += fmt::format(" ({})", std::strerror(static_cast<int>(oserr)));
    }
    return base::NewError(why);
  }
  long status = 0;
  lib_->easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
  resp_.status = static_cast<int>(status);
  return std::move(resp_);
}

}  // namespace

CurlConfig CurlConfigFromEnv(const std::function<std::string(std::string_view)>& getenv) {
  CurlConfig c;
  // As the curl tool reads them: a CURL_CA_BUNDLE that is set is the bundle, and neither of
  // the other two is consulted then.
  c.caFile = getenv("CURL_CA_BUNDLE");
  if (c.caFile.empty()) {
    c.caFile = getenv("SSL_CERT_FILE");
    c.caDir = getenv("SSL_CERT_DIR");
  }
  c.httpProxy = firstSet(getenv, {"HTTP_PROXY", "http_proxy"});
  c.httpsProxy = firstSet(getenv, {"HTTPS_PROXY", "https_proxy"});
  c.noProxy = firstSet(getenv, {"NO_PROXY", "no_proxy"});
  return c;
}

std::shared_ptr<HttpClient> NewCurlClient(CurlConfig cfg) {
  return std::make_shared<CurlClient>(std::move(cfg));
}

}  // namespace vyr::http
