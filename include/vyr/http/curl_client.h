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

// The file name of libcurl and the Debian package that holds it. The program opens libcurl
// with dlopen rather than linking it, so the packaging tools that derive dependencies from the
// linked libraries cannot see it: the package declares its dependency on libcurl4 by hand
// (cmake/Package.cmake), and a run without it names the package to install.
inline constexpr const char* kCurlLibrary = "libcurl.so.4";
inline constexpr const char* kCurlPackage = "libcurl4";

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
  std::string library = kCurlLibrary;
};

// The settings named by the usual environment variables: CURL_CA_BUNDLE, or else SSL_CERT_FILE
// and SSL_CERT_DIR; HTTP_PROXY/http_proxy, HTTPS_PROXY/https_proxy, NO_PROXY/no_proxy.
CurlConfig CurlConfigFromEnv(const std::function<std::string(std::string_view)>& getenv);

// A client that keeps its connections open between requests.
std::shared_ptr<HttpClient> NewCurlClient(CurlConfig cfg);

}  // namespace vyr::http
