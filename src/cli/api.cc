// The API connection of a run: built on first use, then shared by every request.
#include "vyr/api/typed_client.h"
#include "vyr/base/errors.h"
#include "vyr/cli/cli.h"
#include "vyr/config/config.h"
#include "vyr/http/curl_client.h"
#include "vyr/http/http_doer.h"

namespace vyr::cli {

base::Result<api::ClientWithResponses*> CLI::API() {
  if (client) return client.get();
  auto loaded = loadConfig();
  if (!loaded.ok()) return loaded.error();
  auto settings = loaded->first->Resolve(contextName, endpoint, Getenv);
  if (!settings.ok()) return base::usageError(settings.error().Message());
  if (settings->Token.empty()) {
    return base::usageError(
        "no API token: create a context with 'vyr context create <name>' or set VYR_TOKEN");
  }
  auto doer = std::make_shared<http::httpDoer>();
  http::CurlConfig curl = http::CurlConfigFromEnv(Getenv);
  if (!curlLibrary.empty()) curl.library = curlLibrary;
  doer->hc = http::NewCurlClient(std::move(curl));
  doer->endpoint = settings->Endpoint;
  doer->token = settings->Token;
  doer->ua = http::UserAgent(version());
  // The trace and the notices are chosen apart: --debug --quiet traces without notices.
  doer->debug = debug ? Err : nullptr;
  doer->warn = quiet ? nullptr : Err;
  if (retryWait) doer->sleep = retryWait;
  auto built = api::NewClientWithResponses(settings->Endpoint, {api::WithHTTPClient(doer)});
  if (!built.ok()) return built.error();
  client = std::make_shared<api::ClientWithResponses>(std::move(*built));
  return client.get();
}

}  // namespace vyr::cli
