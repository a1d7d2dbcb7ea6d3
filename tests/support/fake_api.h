// Starts the project's fake API (tests/fakeapi) as a child process for the C++ tests.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vyr::testing {

class FakeAPI {
 public:
  // Starts a fake on 127.0.0.1, over HTTPS with a fresh test CA when https is set; nullptr
  // (with a message on stderr) when it cannot be started.
  static std::unique_ptr<FakeAPI> Start(bool https = false);
  ~FakeAPI();
  FakeAPI(const FakeAPI&) = delete;
  FakeAPI& operator=(const FakeAPI&) = delete;

  int port = 0;
  std::string url;       // http://127.0.0.1:PORT
  std::string endpoint;  // url + "/v1"
  std::string caFile;    // the CA that signed the server certificate (HTTPS only)
  std::string untrustedCaFile;

  // A control request (plain HTTP fakes only); its JSON reply, or null on failure. The
  // requests share one kept-alive connection: a connection each cost the fake a thread each.
  nlohmann::json Control(const std::string& method, const std::string& path,
                         const nlohmann::json& body = nullptr);
  void Reset() { Control("POST", "/__control/reset", nlohmann::json::object()); }
  void Script(const nlohmann::json& rules) { Control("POST", "/__control/script", rules); }
  void Config(const nlohmann::json& settings) { Control("POST", "/__control/config", settings); }
  nlohmann::json Seed(const nlohmann::json& kinds) {
    return Control("POST", "/__control/seed", kinds);
  }
  // The API requests received since the last Reset or ClearLog.
  nlohmann::json Requests() { return Control("GET", "/__log")["requests"]; }
  void ClearLog() { Control("DELETE", "/__log"); }

 private:
  FakeAPI() = default;
  // One exchange over the kept-alive connection (made first when there is none); the whole
  // reply, or empty when the connection failed. unanswered: it failed on a connection kept
  // from before without a byte of reply (the fake closes one after an idle minute).
  std::string Exchange(const std::string& request, bool& unanswered);

  pid_t pid_ = -1;
  int stdin_ = -1;
  std::string dir_;
  std::mutex controlMu_;
  int control_ = -1;
};

// The fake API of this test process: started on first use, stopped when the process exits;
// nullptr (with a message on stderr) when it cannot be started. Every test binary that uses it
// runs as one process (vyr_test ONE_PROCESS), so its tests share one fake: reset it in SetUp.
FakeAPI* SharedFakeAPI();

// The value of a header in a logged request ([name, value] pairs), compared without case;
// null when absent.
nlohmann::json LoggedHeader(const nlohmann::json& entry, const std::string& name);

// The API requests fake received since its last Reset or ClearLog, one "METHOD path?query"
// line each (no "?" when the query is empty).
std::vector<std::string> SentLines(FakeAPI& fake);

}  // namespace vyr::testing
