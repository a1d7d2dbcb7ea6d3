/*
 * Builds the URL and HTTP request for an API call from a server URL, a path template, an optional
 * id and a query string. RequestURL makes the URL, NewRequest wraps it with the method, and
 * NewRequestWithBody also reads the whole body and sets its content type.
 */
#include "vyr/api/request.h"

#include <string>
#include <utility>

#include "vyr/api/url.h"

namespace vyr::api {

base::Result<std::string> RequestURL(std::string_view server, std::string_view path,
                                     std::optional<int64_t> id, std::string_view query) {
  base::Result<URL> base = ParseURL(server);
  if (!base) return base.error();
  // The leading "." makes the path a relative reference: for "/items/{id}" and id 12, rel is
  // "./items/12", which is resolved against the server URL rather than from the host root.
  std::string rel = ".";
  std::size_t at = path.find("{id}");
  // Only the first "{id}" is replaced; without an id, the placeholder stays in the path as
  // written.
  if (at != std::string_view::npos && id) {
    rel.append(path.substr(0, at));
    rel += EscapePathSegment(std::to_string(*id));
    rel.append(path.substr(at + 4));
  } else {
    rel.append(path);
  }
  URL ref;
  ref.path = std::move(rel);
  URL target = ResolveReference(*base, ref);
  // An empty query leaves the URL with no "?".
  target.hasQuery = !query.empty();
  target.query = std::string(query);
  return target.String();
}

namespace detail {

base::Result<HttpRequest> NewRequest(std::string_view server, std::string_view method,
                                     std::string_view path, std::optional<int64_t> id,
                                     std::string_view query) {
  base::Result<std::string> url = RequestURL(server, path, id, query);
  if (!url) return url.error();
  HttpRequest req;
  req.method = std::string(method);
  req.url = std::move(*url);
  return req;
}

base::Result<HttpRequest> NewRequestWithBody(std::string_view server, std::string_view method,
                                             std::string_view path, std::optional<int64_t> id,
                                             std::string_view query, std::string_view contentType,
                                             base::Reader& body) {
  base::Result<HttpRequest> req = NewRequest(server, method, path, id, query);
  if (!req) return req.error();
  // The whole body is read into memory first, and a read error returns no request.
  base::Result<std::string> bytes = base::ReadAll(body);
  if (!bytes) return bytes.error();
  req->headers.push_back({"Content-Type", std::string(contentType)});
  req->body = std::move(*bytes);
  return req;
}

}  // namespace detail
}  // namespace vyr::api
