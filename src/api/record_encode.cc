// Writing records through an encoder and parameter records as queries.
#include <string>

#include "vyr/api/record.h"
#include "vyr/api/record_table.h"
#include "vyr/api/url.h"

namespace vyr::api {

namespace detail {

void AppendQueryPair(std::string& q, std::string_view key, std::string_view value) {
  if (!q.empty()) q += '&';
  q += EscapeQueryComponent(key);
  q += '=';
  q += EscapeQueryComponent(value);
}

}  // namespace detail

void EncodeRecord(output::Encoder& e, const void* r, std::span<const Field> fields) {
  // The member accessors take a mutable record; encoding only reads through them.
  void* rec = const_cast<void*>(r);
  e.BeginObject();
  for (const Field& f : fields) {
    detail::EncodeMember(e, f.key, f.presence, f.ops->isSet, f.ops->encode, f.member(rec));
  }
  e.EndObject();
}

std::string EncodeQuery(const void* r, std::span<const Field> fields) {
  void* rec = const_cast<void*>(r);
  std::string q;
  for (const Field& f : fields) {
    const void* m = f.member(rec);
    if (f.ops->query == nullptr) continue;
    if (f.presence == Presence::kRequired || f.ops->isSet(m)) {
      detail::AppendQueryPair(q, f.key, f.ops->query(m));
    }
  }
  return q;
}

}  // namespace vyr::api
