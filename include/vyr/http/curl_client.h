// The platform HTTP client of a run, on libcurl. libcurl is loaded with dlopen when the first
// request is sent, so that commands that send none do not pay for loading it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "vyr/base/context.h"
#include "vyr/http/http_doer.h"

namespace vyr::http {

struct CurlConfig {
  // The trust store: a CA bundle file and a directory of CA certificates; empty for the
  // system's own.
  std::string caFile;
  std::string caDir;
  // Proxies for http and https URLs, and the hosts reached without one (curl's list form).
  // Requests to localhost and loopback addresses never use a proxy.
  std::string httpProxy;
  std::string httpsProxy;
  std::string noProxy;
  // The time limit of one attempt, from connecting to the last byte of the reply.
  base::Duration timeout = std::chrono::seconds(60);
  std::string library = "libcurl.so.4";
};

// The settings named by the usual environment variables: CURL_CA_BUNDLE, or else SSL_CERT_FILE
// and SSL_CERT_DIR; HTTP_PROXY/http_proxy, HTTPS_PROXY/https_proxy, NO_PROXY/no_proxy.
CurlConfig CurlConfigFromEnv(const std::function<std::string(std::string_view)>& getenv);

// A client that keeps its connections open between requests.
std::shared_ptr<HttpClient> NewCurlClient(CurlConfig cfg);

}  // namespace vyr::http
