// The typed reply decoders of every operation. The first input byte picks the operation (in
// name order), the second the reply's status: even for the operation's success status, odd for
// an error status, so both the payload and the error body are decoded. The rest is the body.
// A decoded payload is then written as the -o json and -o yaml outputs would write it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "vyr/api/responses.h"
#include "vyr/base/io.h"
#include "vyr/output/structured.h"

using namespace vyr;

namespace {

using Decoder = void (*)(api::HttpResponse);

template <class R>
void writeOut(const R& reply) {
  base::StringWriter json, yaml;
  if constexpr (requires { reply.payload(); }) {
    if (reply.payload()) {
      output::Structured(json, output::OutputFormat::kJSON, *reply.payload()).Ignore();
      output::Structured(yaml, output::OutputFormat::kYAML, *reply.payload()).Ignore();
    }
  }
  if (reply.JSONDefault)
    output::Structured(json, output::OutputFormat::kJSON, *reply.JSONDefault).Ignore();
}

#define VYR_DECODER(Name, Status)                                                      \
  [](api::HttpResponse resp) {                                                         \
    base::Result<api::Name##Response> r = api::Parse##Name##Response(std::move(resp)); \
    if (r.ok()) writeOut(*r);                                                          \
  },
constexpr Decoder kDecoders[] = {VYR_API_OPERATIONS(VYR_DECODER)};
#undef VYR_DECODER

#define VYR_STATUS(Name, Status) Status,
constexpr int kSuccess[] = {VYR_API_OPERATIONS(VYR_STATUS)};
#undef VYR_STATUS

constexpr std::size_t kOperations = sizeof(kDecoders) / sizeof(kDecoders[0]);
constexpr int kErrorStatuses[] = {400, 401, 403, 404, 409, 422, 429, 500, 503};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  std::size_t op = data[0] % kOperations;
  api::HttpResponse resp;
  if (data[1] % 2 == 0) {
    resp.status = kSuccess[op];
  } else {
    resp.status = kErrorStatuses[(data[1] / 2) % (sizeof(kErrorStatuses) / sizeof(int))];
  }
  resp.headers.push_back({"Content-Type", "application/json"});
  resp.body.assign(reinterpret_cast<const char*>(data + 2), size - 2);
  kDecoders[op](std::move(resp));
  return 0;
}
