// The whole command line: argv from bytes through the command tree, as one run of the program,
// against a sender that answers from the input and never leaves the process.
//
// The input is NUL-separated records. The records up to the first empty one are the
// arguments; the next record is standard input; each later one is a reply, in the order the
// requests come: three status digits first when present (else 200), then the JSON body.
//
// Each run has a fresh home with a configuration of two contexts, an environment of its own
// (no PATH, so nothing is found to run) and a fixed clock. The process may write only beneath
// its scratch directory ($VYR_FUZZ_SCRATCH, else a new one in /tmp, left empty at exit, since
// removing it would be a write outside), may run no program but the sanitizers' symbolizer and
// may open no TCP connection: the kernel enforces that (Landlock), so no argument the fuzzer
// makes up can replace a file elsewhere.
#include <fcntl.h>
#include <linux/landlock.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "vyr/api/responses.h"
#include "vyr/base/context.h"
#include "vyr/base/io.h"
#include "vyr/cli/cli.h"
#include "vyr/config/config.h"
#include "vyr/http/http_doer.h"

using namespace vyr;

namespace {

// Replies after this many are ignored, so commands that poll or page end soon; each poll of
// an action waits the run's poll interval, a nanosecond.
constexpr std::size_t kMaxReplies = 8;

struct Input {
  std::vector<std::string> args;
  std::string stdinText;
  std::vector<api::HttpResponse> replies;
};

api::HttpResponse replyOf(std::string_view rec) {
  api::HttpResponse r;
  r.status = 200;
  if (rec.size() >= 3 && rec[0] >= '1' && rec[0] <= '5' && rec[1] >= '0' && rec[1] <= '9' &&
      rec[2] >= '0' && rec[2] <= '9') {
    r.status = (rec[0] - '0') * 100 + (rec[1] - '0') * 10 + (rec[2] - '0');
    rec.remove_prefix(3);
  }
  r.headers.push_back({"Content-Type", "application/json"});
  r.body = std::string(rec);
  return r;
}

Input parse(std::string_view data) {
  Input in;
  std::vector<std::string_view> recs;
  for (std::size_t start = 0; start <= data.size();) {
    std::size_t nul = data.find('\0', start);
    if (nul == std::string_view::npos) nul = data.size();
    recs.push_back(data.substr(start, nul - start));
    start = nul + 1;
  }
  std::size_t i = 0;
  for (; i < recs.size() && !recs[i].empty(); ++i) {
    std::string_view a = recs[i];
    // The poll interval is the run's own (a nanosecond): a long one would only make the
    // fuzzer wait.
    if (a == "--poll-interval") {
      ++i;
      continue;
    }
    if (a.substr(0, 16) == "--poll-interval=") continue;
    in.args.emplace_back(a);
  }
  if (++i < recs.size()) in.stdinText = std::string(recs[i]);
  for (++i; i < recs.size() && in.replies.size() < kMaxReplies; ++i) {
    in.replies.push_back(replyOf(recs[i]));
  }
  return in;
}

// Answers each attempt with the next canned reply. A request with none left cancels the run's
// context, so the run ends at once ("interrupted"). A draft of the stack assistant, polled
// every two seconds, cancels it as it starts: its first wait ends the run.
class cannedClient final : public http::HttpClient {
 public:
  explicit cannedClient(std::vector<api::HttpResponse> replies) : replies_(std::move(replies)) {}

  base::Result<api::HttpResponse> Send(const base::Context& ctx,
                                       const api::HttpRequest& req) override {
    if (next_ >= replies_.size()) {
      ctx.Cancel();
      return base::Error(std::make_shared<base::CancelledError>());
    }
    if (req.method == "POST" && req.url.ends_with("/stacks/assistant")) ctx.Cancel();
    return replies_[next_++];
  }

 private:
  std::vector<api::HttpResponse> replies_;
  std::size_t next_ = 0;
};

// The run's sender: the program's own, around the canned client, with the trace and notices
// chosen by the run's flags when the first request is sent, and waits that take no time.
class fuzzDoer final : public api::HttpRequestDoer {
 public:
  fuzzDoer(cli::CLI& c, std::vector<api::HttpResponse> replies) : c_(c) {
    inner_.hc = std::make_shared<cannedClient>(std::move(replies));
    inner_.token = "fuzz-token";
    inner_.ua = http::UserAgent("fuzz");
    inner_.now = [] { return std::chrono::system_clock::from_time_t(1714564800); };
    inner_.sleep = [](const base::Context& ctx, base::Duration) { return ctx.Err(); };
  }
  base::Result<api::HttpResponse> Do(const base::Context& ctx,
                                     const api::HttpRequest& req) override {
    inner_.debug = c_.debug ? c_.Err : nullptr;
    inner_.warn = c_.quiet ? nullptr : c_.Err;
    return inner_.Do(ctx, req);
  }

 private:
  cli::CLI& c_;
  http::httpDoer inner_;
};

std::string scratchRoot;  // the only place the process may write
std::string home;         // the runs' home, emptied before each run and removed at exit
bool showRuns = false;

void removeScratch() {
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
}

// The later Landlock rights and the ruleset's network member, which the system headers of
// older kernels lack (the kernel's ABI: fixed values).
constexpr uint64_t kAccessFsRefer = uint64_t{1} << 13;
constexpr uint64_t kAccessFsTruncate = uint64_t{1} << 14;
constexpr uint64_t kAccessNetBindTCP = uint64_t{1} << 0;
constexpr uint64_t kAccessNetConnectTCP = uint64_t{1} << 1;
struct rulesetAttr {
  uint64_t handledAccessFs = 0;
  uint64_t handledAccessNet = 0;
};

// Limits the process to writes beneath root, no program runs and no TCP; false when the
// kernel offers no Landlock.
bool confine(const std::string& root) {
  int abi = static_cast<int>(
      syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION));
  if (abi < 1) return false;
  uint64_t writes = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                    LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
                    LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                    LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO |
                    LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;
  if (abi >= 2) writes |= kAccessFsRefer;
  if (abi >= 3) writes |= kAccessFsTruncate;
  rulesetAttr attr;
  attr.handledAccessFs = writes | LANDLOCK_ACCESS_FS_EXECUTE;
  std::size_t attrSize = sizeof(uint64_t);
  if (abi >= 4) {
    attr.handledAccessNet = kAccessNetBindTCP | kAccessNetConnectTCP;
    attrSize = 2 * sizeof(uint64_t);
  }
  int rs = static_cast<int>(syscall(SYS_landlock_create_ruleset, &attr, attrSize, 0));
  if (rs < 0) return false;
  struct landlock_path_beneath_attr beneath = {};
  beneath.allowed_access = writes;
  beneath.parent_fd = ::open(root.c_str(), O_PATH | O_CLOEXEC);
  bool ok = beneath.parent_fd >= 0 &&
            syscall(SYS_landlock_add_rule, rs, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0) == 0;
  // The sanitizers' symbolizer is the one program that may run, for readable reports.
  struct landlock_path_beneath_attr tools = {};
  tools.allowed_access = LANDLOCK_ACCESS_FS_EXECUTE;
  tools.parent_fd = ::open("/usr/lib/llvm-14/bin", O_PATH | O_CLOEXEC);
  if (tools.parent_fd >= 0) {
    syscall(SYS_landlock_add_rule, rs, LANDLOCK_RULE_PATH_BENEATH, &tools, 0);
    ::close(tools.parent_fd);
  }
  // A program's loader is opened as an executable too.
  tools.parent_fd = ::open("/lib64/ld-linux-x86-64.so.2", O_PATH | O_CLOEXEC);
  if (tools.parent_fd >= 0) {
    syscall(SYS_landlock_add_rule, rs, LANDLOCK_RULE_PATH_BENEATH, &tools, 0);
    ::close(tools.parent_fd);
  }
  ok = ok && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
       syscall(SYS_landlock_restrict_self, rs, 0) == 0;
  if (beneath.parent_fd >= 0) ::close(beneath.parent_fd);
  ::close(rs);
  return ok;
}

void setUp() {
  if (const char* s = std::getenv("VYR_FUZZ_SHOW")) showRuns = *s == '1';
  if (const char* s = std::getenv("VYR_FUZZ_SCRATCH"); s && *s) {
    scratchRoot = std::filesystem::absolute(s).string();
    std::error_code ec;
    std::filesystem::create_directories(scratchRoot, ec);
  } else {
    char tmpl[] = "/tmp/vyr-fuzz-XXXXXX";
    if (!::mkdtemp(tmpl)) {
      std::perror("mkdtemp");
      std::abort();
    }
    scratchRoot = tmpl;
  }
  std::string tmpl = scratchRoot + "/home-XXXXXX";
  if (!::mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    std::abort();
  }
  home = tmpl;
  std::atexit(removeScratch);
  // The configuration's default path is read from the process environment itself.
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
  ::unsetenv("VYR_CONFIG");
  if (::chdir(home.c_str()) != 0) {
    std::perror("chdir");
    std::abort();
  }
  if (!confine(scratchRoot)) {
#ifdef VYR_FUZZ_REPLAY
    // The replayed corpus is the repository's own: nothing in it writes outside the home.
    std::fprintf(stderr, "cli fuzz: no Landlock here; replaying without confinement\n");
#else
    std::fprintf(stderr, "cli fuzz: cannot confine the process (Landlock): not fuzzing\n");
    std::abort();
#endif
  }
}

// Empties the home and writes the configuration every run starts from.
void resetHome() {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(home, ec)) {
    std::filesystem::remove_all(e.path(), ec);
  }
  config::Config cfg;
  cfg.Add("prod", "prod-token", "").Ignore();
  cfg.Add("lab", "lab-token", "http://127.0.0.1:9/v1").Ignore();
  cfg.Use("prod").Ignore();
  // Written plainly: the program's own save syncs the file to disk, which would cost more
  // than the run.
  std::filesystem::create_directories(home + "/.config/vyr", ec);
  std::ofstream(home + "/.config/vyr/config.toml") << config::Encode(cfg);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in = parse(std::string_view(reinterpret_cast<const char*>(data), size));
  resetHome();
  base::Context ctx;
  base::StringReader stdinReader(std::move(in.stdinText));
  base::StringWriter out, err;
  auto replies = std::move(in.replies);
  int code = cli::ExecuteWith(ctx, stdinReader, out, err, in.args, [&](cli::CLI& c) {
    c.Getenv = [](std::string_view name) -> std::string {
      if (name == "HOME") return home;
      if (name == "XDG_CONFIG_HOME") return home + "/.config";
      return "";
    };
    c.Now = [] { return std::chrono::system_clock::from_time_t(1714564800); };
    c.pollInterval = std::chrono::nanoseconds(1);
    c.completionTimeout = std::chrono::seconds(1);
    auto client = api::NewClientWithResponses(
        "https://api.fuzz.invalid/v1",
        {api::WithHTTPClient(std::make_shared<fuzzDoer>(c, std::move(replies)))});
    if (client.ok()) c.client = std::make_shared<api::ClientWithResponses>(std::move(*client));
  });
  // VYR_FUZZ_SHOW=1 shows what each run printed, to check what a seed reaches.
  if (showRuns) {
    std::fprintf(stderr, "--- exit %d\n%s--- stderr\n%s", code, out.str().c_str(),
                 err.str().c_str());
  }
  return 0;
}
