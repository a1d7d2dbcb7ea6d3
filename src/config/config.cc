/*
 * Keeps named contexts, each a name, token and endpoint, plus the name of the active one, and
 * edits them. Resolve merges command-line flags, environment, the file and a built-in default into
 * the settings a run uses, and DefaultPath finds where the file lives. Environment lookups go
 * through a Getenv function passed in, so callers can supply ProcessGetenv or their own.
 */
#include "vyr/config/config.h"

#include <cstdlib>

#include "vyr/base/path.h"
#include "vyr/base/redact.h"
#include "vyr/base/strings.h"

namespace vyr::config {

using base::Error;
using base::Errorf;
using base::Quote;
using base::Result;

// An unset variable and an empty one both give "", and callers treat them alike.
std::string ProcessGetenv(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  return v ? std::string(v) : std::string();
}

std::string_view TrimTrailingSlashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

namespace {

// An absolute http or https URL with a host: anything else would only fail later, with a
// message about a part of the URL rather than the URL as given.
bool wellFormedEndpoint(std::string_view e) {
  auto sep = e.find("://");
  if (sep == std::string_view::npos) return false;
  std::string scheme = base::ToLower(e.substr(0, sep));
  if (scheme != "http" && scheme != "https") return false;
  std::string_view authority = e.substr(sep + 3);
  // The host part ends at the first '/', '?' or '#'.
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // User info up to the last '@' is dropped before the host check.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  return !authority.empty() && authority[0] != ':';
}

}  // namespace

// The name is trimmed before the duplicate check and stored trimmed; the endpoint is kept as given
// and is checked only by Resolve.
Error Config::Add(std::string_view name, std::string_view token, std::string_view endpoint) {
  std::string_view trimmed = base::TrimSpace(name);
  if (trimmed.empty()) return base::NewError("context name must not be empty");
  if (Context(trimmed) != nullptr) return Errorf("context {} already exists", Quote(trimmed));
  if (token.empty()) return base::NewError("token must not be empty");
  Contexts.push_back({std::string(trimmed), std::string(token), std::string(endpoint)});
  return {};
}

Error Config::Remove(std::string_view name) {
  for (auto it = Contexts.begin(); it != Contexts.end(); ++it) {
    if (it->Name == name) {
      Contexts.erase(it);
      // Removing the active context leaves no context active.
      if (ActiveContext == name) ActiveContext.clear();
      return {};
    }
  }
  return Errorf("context {} not found", Quote(name));
}

Error Config::Use(std::string_view name) {
  if (Context(name) == nullptr) return Errorf("context {} not found", Quote(name));
  ActiveContext = std::string(name);
  return {};
}

const config::Context* Config::Context(std::string_view name) const {
  for (const auto& c : Contexts) {
    if (c.Name == name) return &c;
  }
  return nullptr;
}

// The context comes from the flag, else VYR_CONTEXT, else the file's active context. VYR_TOKEN
// overrides the context's token. The endpoint comes from the flag, then VYR_ENDPOINT, then the
// context, then the built-in default.
Result<Settings> Config::Resolve(std::string_view contextFlag, std::string_view endpointFlag,
                                 const Getenv& getenv) const {
  std::string name(contextFlag);
  bool fromFile = false;
  if (name.empty()) name = getenv("VYR_CONTEXT");
  if (name.empty()) {
    name = ActiveContext;
    fromFile = true;
  }
  const std::string envToken = getenv("VYR_TOKEN");

  Settings s;
  if (!name.empty()) {
    if (const config::Context* c = Context(name)) {
      s = {c->Name, c->Token, c->Endpoint};
    } else if (!fromFile || envToken.empty()) {
      return Errorf("context {} not found", Quote(name));
    }
    // A stale active context with VYR_TOKEN set: the run goes on without a context.
  }
  if (!envToken.empty()) s.Token = envToken;

  std::string endpoint(endpointFlag);
  if (endpoint.empty()) endpoint = getenv("VYR_ENDPOINT");
  if (endpoint.empty()) endpoint = s.Endpoint;
  if (endpoint.empty()) endpoint = base::kDefaultEndpoint;
  if (!wellFormedEndpoint(endpoint)) {
    // The endpoint is redacted before it appears in the message.
    return Errorf("invalid endpoint {}: expected an http:// or https:// URL with a host",
                  Quote(base::RedactURL(endpoint)));
  }
  s.Endpoint = std::string(TrimTrailingSlashes(endpoint));
  return s;
}

// VYR_CONFIG is used as given. Otherwise the file is vyr/config.toml under XDG_CONFIG_HOME, or
// under $HOME/.config, and an empty HOME is an error.
Result<std::string> DefaultPath(const Getenv& getenv) {
  std::string p = getenv("VYR_CONFIG");
  if (!p.empty()) return p;
  std::string xdg = getenv("XDG_CONFIG_HOME");
  if (!xdg.empty()) return base::JoinPath({xdg, "vyr", "config.toml"});
  std::string home = getenv("HOME");
  if (home.empty()) {
    return base::Wrap(base::NewError("$HOME is not defined"),
                      "cannot find home directory: $HOME is not defined");
  }
  return base::JoinPath({home, ".config", "vyr", "config.toml"});
}

}  // namespace vyr::config
