// List replies written straight as the JSON of their items (the list reader's sink of a list's
// JSON) against the decoding path. The
// first input byte picks the list (in the order below) and the writer's form (indented as the
// program prints, or compact with HTML characters escaped), the rest is the reply body. Whenever
// the straight path takes a body, the decoder must take it too and encoding the decoded items
// must give the same bytes, and the rest of the reply must decode alike; whenever it gives
// up, taking back what it wrote must leave the output as it was. The held form of a printed
// list (compact, HTML characters as they are) must take the same bodies and write the bytes
// that encoding the decoded items writes in that form, and print them as the indented form.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "vyr/api/json.h"
#include "vyr/api/list_read.h"
#include "vyr/api/typed_client.h"
#include "vyr/api/types.h"
#include "vyr/base/io.h"
#include "vyr/output/held_list.h"
#include "vyr/output/json.h"

using namespace vyr;

namespace {

template <class P, class T>
void compare(std::string_view body, const api::ListOperation& op, api::List<T> P::*member,
             output::JsonOptions opts) {
  // Both outputs start with one zero item, so that the page's items come after another.
  output::JsonEncoder fast(opts);
  fast.BeginArray();
  output::EncodeValue(fast, T{});
  output::JsonEncoder::Mark mark = fast.Here();
  P payload;
  std::size_t count = 0;
  api::JsonItems sink(op, fast);
  bool took = api::ScanPage(op, body, &payload, sink, count);

  // The form a printed list is held in, which copies through what it read in the form it
  // writes: it takes the same bodies.
  output::JsonOptions held = opts;
  held.indent = false;
  held.escapeHTML = false;
  output::HeldList heldFast;
  heldFast.BeginArray();
  output::EncodeValue(heldFast, T{});
  P heldPayload;
  std::size_t heldCount = 0;
  api::JsonItems heldSink(op, heldFast);
  FUZZ_CHECK(api::ScanPage(op, body, &heldPayload, heldSink, heldCount) == took);

  output::JsonEncoder slow(opts);
  slow.BeginArray();
  output::EncodeValue(slow, T{});
  if (!took) {
    fast.Rewind(mark);
    fast.EndArray();
    slow.EndArray();
    FUZZ_CHECK(fast.str() == slow.str());
    return;
  }
  P scanned;
  FUZZ_CHECK(api::ScanJSON(body, scanned));
  base::Result<P> tree = api::DecodeJSON<P>(body);
  FUZZ_CHECK(tree.ok());
  FUZZ_CHECK(scanned == *tree);
  for (const T& item : (*tree).*member) output::EncodeValue(slow, item);
  fast.EndArray();
  slow.EndArray();
  FUZZ_CHECK(static_cast<bool>(fast.Err()) == static_cast<bool>(slow.Err()));
  FUZZ_CHECK(fast.str() == slow.str());
  output::JsonEncoder compact(held);
  compact.BeginArray();
  output::EncodeValue(compact, T{});
  for (const T& item : (*tree).*member) output::EncodeValue(compact, item);
  compact.EndArray();
  heldFast.EndArray();
  FUZZ_CHECK(static_cast<bool>(heldFast.Err()) == static_cast<bool>(compact.Err()));
  if (opts.indent && !slow.Err()) {
    // The held form as a list prints it: the records it holds once for all their copies
    // come out in their places.
    base::StringWriter printed;
    FUZZ_CHECK(!heldFast.WriteIndentedTo(printed));
    FUZZ_CHECK(printed.str() == slow.str());
  }
  FUZZ_CHECK(heldFast.str() == compact.str());
  FUZZ_CHECK(heldCount == count);
  FUZZ_CHECK(heldPayload == payload);
  if (opts.indent && !slow.Err()) {
    // What a list prints: held compact with the printed escapes, indented on its way out, in
    // pieces whose ends fall anywhere.
    std::string text = compact.Take();
    base::StringWriter w;
    output::JsonIndenter indenter(w);
    std::size_t piece = 1 + body.size() % 97;
    for (std::size_t i = 0; i < text.size(); i += piece) {
      indenter.Feed(std::string_view(text).substr(i, piece));
    }
    FUZZ_CHECK(!indenter.Finish(""));
    FUZZ_CHECK(w.str() == slow.str());
  }
  FUZZ_CHECK(count == ((*tree).*member).size());
  P rest = *tree;
  rest.*member = api::List<T>();
  FUZZ_CHECK(payload == rest);
}

using Compare = void (*)(std::string_view, output::JsonOptions);

constexpr Compare kLists[] = {
    [](std::string_view b, output::JsonOptions o) {
      compare(b, api::lists::ListServers, &api::ListServersPayload::servers, o);
    },
    [](std::string_view b, output::JsonOptions o) {
      compare(b, api::lists::ListVolumes, &api::ListVolumesPayload::volumes, o);
    },
    [](std::string_view b, output::JsonOptions o) {
      compare(b, api::lists::ListNetworks, &api::ListNetworksPayload::networks, o);
    },
    [](std::string_view b, output::JsonOptions o) {
      compare(b, api::lists::ListFirewalls, &api::ListFirewallsPayload::firewalls, o);
    },
    [](std::string_view b, output::JsonOptions o) {
      compare(b, api::lists::ListLoadBalancers, &api::ListLoadBalancersPayload::load_balancers, o);
    },
    [](std::string_view b, output::JsonOptions o) {
      compare(b, api::lists::ListImages, &api::ListImagesPayload::images, o);
    },
    [](std::string_view b, output::JsonOptions o) {
      compare(b, api::lists::ListPrimaryIps, &api::ListPrimaryIpsPayload::primary_ips, o);
    },
    [](std::string_view b, output::JsonOptions o) {
      compare(b, api::lists::ListFloatingIps, &api::ListFloatingIpsPayload::floating_ips, o);
    },
    [](std::string_view b, output::JsonOptions o) {
      compare(b, api::lists::ListStacks, &api::ListStacksPayload::stacks, o);
    },
    [](std::string_view b, output::JsonOptions o) {
      compare(b, api::lists::ListServerTypes, &api::ListServerTypesPayload::server_types, o);
    },
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  constexpr std::size_t kCount = sizeof(kLists) / sizeof(kLists[0]);
  Compare c = kLists[data[0] % kCount];
  output::JsonOptions opts = (data[0] / kCount) % 2 == 0 ? output::JsonOptions::Indented()
                                                         : output::JsonOptions::Compact();
  c(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), opts);
  return 0;
}
