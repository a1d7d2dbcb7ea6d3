/*
 * Finds the first header whose name matches ignoring letter case; returns an empty view when none
 * does.
 */
#include "vyr/api/http.h"

#include "vyr/base/strings.h"

namespace vyr::api {
std::string_view HeaderValue(const std::vector<Header>& headers, std::string_view name) {
  for (const Header& h : headers) {
    if (base::EqualFold(h.name, name)) return h.value;
  }
  return {};
}

}  // namespace vyr::api
