// The API operations as the requests they send: the shape of every generated operation, the
// encodings requests rely on, and the request client.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "operation_args.h"
#include "support/result.h"
#include "vyr/api/client.h"
#include "vyr/api/responses.h"
#include "vyr/base/io.h"

namespace vyr::api {
namespace {

using base::Context;
using base::Result;

// This has no trailing slash. NewClient adds one, and each expected URL is kBase followed by a
// path that starts with "/".
constexpr std::string_view kBase = "https://api.test/v1";

// Records every request and answers 200 with an empty body.
class recordingDoer : public HttpRequestDoer {
 public:
  // The request is stored by value, so a test can read it after the client call has returned.
  Result<HttpResponse> Do(const Context&, const HttpRequest& req) override {
    requests.push_back(req);
    HttpResponse resp;
    resp.status = 200;
    return resp;
  }
  // This grows by one per request sent. The tests count it to prove how many requests left the
  // client and in what order.
  std::vector<HttpRequest> requests;
};

// Plain function pointers: the cases are lambdas without captures.
using Call = Result<HttpResponse> (*)(Client&, const Context&);
using RawCall = Result<HttpResponse> (*)(Client&, const Context&, base::Reader&);

// This is the content type passed to every raw twin. It matches the Content-Type that the typed
// operations set, so the twin's request can equal the typed one.
constexpr std::string_view json = "application/json";

// A call is paired with the request it must produce. The defaults let cases without a body leave
// both body and raw out.
struct opCase {
  opCase(std::string n, Call c, std::string m, std::string p,
         std::optional<std::string> b = std::nullopt, RawCall r = nullptr)
      : name(std::move(n)),
        call(c),
        method(std::move(m)),
        path(std::move(p)),
        body(std::move(b)),
        raw(r) {}
  std::string name;
  Call call;
  std::string method;
  std::string path;  // after the base URL's /v1, with the query
  // std::nullopt means the request must carry no body at all, which is not the same as an empty
  // body. EncodingsOfTheRequests compares the optionals directly.
  std::optional<std::string> body;
  RawCall raw;  // the raw-body twin of an operation with a JSON body
};

// The items pass through a std::map, so they are ordered by key whatever order the test lists them
// in.
Labels labels(std::initializer_list<std::pair<const std::string, std::string>> items) {
  return Labels(std::map<std::string, std::string>(items));
}

// The encodings that requests rely on, one case each: query order, escapes and types;
// bodies with their members in order, presence kept, texts escaped, records and lists nested,
// free-form values and the reverse-DNS null.
std::vector<opCase> cases() {
  std::vector<opCase> v;
  // The query comes out in a fixed order (page, per_page, label_selector, name), not in the order
  // the fields are set. The "=" in the selector is escaped as %3D.
  v.push_back({"ListServers",
               [](Client& c, const Context& ctx) {
                 ListServersParams p;
                 p.name = "web-1";
                 p.label_selector = "env=prod";
                 p.page = 1;
                 p.per_page = 50;
                 return c.ListServers(ctx, &p);
               },
               "GET", "/servers?page=1&per_page=50&label_selector=env%3Dprod&name=web-1"});
  v.push_back({"CreateServer",
               [](Client& c, const Context& ctx) {
                 CreateServerJSONRequestBody b;
                 b.name = "web <1> & co";
                 b.server_type = "cx11";
                 b.image = "ubuntu-24.04";
                 b.location = "lok3";
                 b.labels = labels({{"b", "2"}, {"a", "1"}});
                 b.ssh_keys = List<std::string>{"k1", "k2"};
                 b.networks = List<std::string>::Empty();
                 b.public_net = CreateServerPublicNet{false, false};
                 b.start_after_create = true;
                 b.user_data = "#cloud-config\n";
                 return c.CreateServer(ctx, b);
               },
               "POST", "/servers",
               R"({"image":"ubuntu-24.04","labels":{"a":"1","b":"2"},"location":"lok3",)"
               R"("name":"web \u003c1\u003e \u0026 co","networks":[],)"
               R"("public_net":{"enable_ipv4":false,"enable_ipv6":false},"server_type":"cx11",)"
               R"("ssh_keys":["k1","k2"],"start_after_create":true,"user_data":"#cloud-config\n"})",
               [](Client& c, const Context& ctx, base::Reader& r) {
                 return c.CreateServerWithBody(ctx, json, r);
               }});
  // Both flags are sent even when false, with keep_backups before delete_snapshots. A value that
  // is set is sent whatever it holds.
  v.push_back({"DeleteServer",
               [](Client& c, const Context& ctx) {
                 DeleteServerParams p;
                 p.delete_snapshots = false;
                 p.keep_backups = true;
                 return c.DeleteServer(ctx, 5, &p);
               },
               "DELETE", "/servers/5?keep_backups=true&delete_snapshots=false"});
  // An empty Labels is kept as {} rather than left out, so a caller can clear every label.
  v.push_back({"UpdateServer",
               [](Client& c, const Context& ctx) {
                 UpdateServerJSONRequestBody b;
                 b.protection = ProtectionUpdate{false};
                 b.labels = Labels::Empty();
                 return c.UpdateServer(ctx, 42, b);
               },
               "PUT", "/servers/42", R"({"labels":{},"protection":{"delete":false}})",
               [](Client& c, const Context& ctx, base::Reader& r) {
                 return c.UpdateServerWithBody(ctx, 42, json, r);
               }});
  // A default-built body has no members set and is sent as "{}", not as an absent body.
  v.push_back({"ServerEnableRescue",
               [](Client& c, const Context& ctx) {
                 return c.ServerEnableRescue(ctx, 7, ServerEnableRescueJSONRequestBody{});
               },
               "POST", "/servers/7/actions/enable_rescue", "{}",
               [](Client& c, const Context& ctx, base::Reader& r) {
                 return c.ServerEnableRescueWithBody(ctx, 7, json, r);
               }});
  // Times keep the offset they were parsed with: start stays at +02:00 even though end is in Z.
  // The fractional .250 is written as .25. Colons and "+" are escaped as %3A and %2B.
  v.push_back({"GetServerMetrics",
               [](Client& c, const Context& ctx) {
                 GetServerMetricsParams p;
                 p.type = GetServerMetricsParamsType::kCpu;
                 p.start = *base::Time::Parse("2024-05-01T10:00:00+02:00");
                 p.end = *base::Time::Parse("2024-05-01T08:00:00.250Z");
                 p.step = 60;
                 return c.GetServerMetrics(ctx, 7, &p);
               },
               "GET",
               "/servers/7/metrics?type=cpu&start=2024-05-01T10%3A00%3A00%2B02%3A00"
               "&end=2024-05-01T08%3A00%3A00.25Z&step=60"});
  // An enum value is sent as its wire text: kSnapshot becomes "snapshot". type comes before
  // location in the query.
  v.push_back({"ListImages",
               [](Client& c, const Context& ctx) {
                 ListImagesParams p;
                 p.location = "lok3";
                 p.type = ListImagesParamsType::kSnapshot;
                 return c.ListImages(ctx, &p);
               },
               "GET", "/images?type=snapshot&location=lok3"});
  // An empty selector that is set still goes out as "label_selector=", with nothing after the "=".
  v.push_back({"ListSshKeys",
               [](Client& c, const Context& ctx) {
                 ListSshKeysParams p;
                 p.label_selector = "";
                 return c.ListSshKeys(ctx, &p);
               },
               "GET", "/ssh_keys?label_selector="});
  // The comma is escaped as %2C and the "!" as %21, together with the "=" signs, so the selector
  // reaches the server as one value.
  v.push_back({"ListNetworks",
               [](Client& c, const Context& ctx) {
                 ListNetworksParams p;
                 p.label_selector = "env=prod,tier!=db";
                 return c.ListNetworks(ctx, &p);
               },
               "GET", "/networks?label_selector=env%3Dprod%2Ctier%21%3Ddb"});
  // A space in a query value is sent as "+".
  v.push_back({"ListFirewalls",
               [](Client& c, const Context& ctx) {
                 ListFirewallsParams p;
                 p.label_selector = "a b";
                 return c.ListFirewalls(ctx, &p);
               },
               "GET", "/firewalls?label_selector=a+b"});
  // Records nested in lists are encoded with their own members sorted by key, so "server" comes
  // before "type" and "direction" comes before "port".
  v.push_back(
      {"CreateFirewall",
       [](Client& c, const Context& ctx) {
         CreateFirewallJSONRequestBody b;
         b.name = "fw";
         FirewallTarget t;
         t.type = FirewallTargetType::kServer;
         t.server = 5;
         b.apply_to.push_back(t);
         FirewallRule r;
         r.direction = FirewallRuleDirection::kIn;
         r.protocol = FirewallRuleProtocol::kTcp;
         r.port = "80-85";
         r.source_ips = List<std::string>{"0.0.0.0/0", "::/0"};
         b.rules.push_back(r);
         return c.CreateFirewall(ctx, b);
       },
       "POST", "/firewalls",
       R"({"apply_to":[{"server":5,"type":"server"}],"name":"fw","rules":[{"direction":"in",)"
       R"("port":"80-85","protocol":"tcp","source_ips":["0.0.0.0/0","::/0"]}]})",
       [](Client& c, const Context& ctx, base::Reader& r) {
         return c.CreateFirewallWithBody(ctx, json, r);
       }});
  // This case checks an enum body member, a record nested inside a list member (http inside
  // services), and members written in sorted order.
  v.push_back(
      {"CreateLoadBalancer",
       [](Client& c, const Context& ctx) {
         CreateLoadBalancerJSONRequestBody b;
         b.name = "lb";
         b.location = "lok3";
         b.load_balancer_type = "lb11";
         b.algorithm = CreateLoadBalancerJSONBodyAlgorithm::kRoundRobin;
         b.network = "backend";
         LBService s;
         s.listen_port = 80;
         s.protocol = LBServiceProtocol::kHttp;
         s.http = LBServiceHttp{true};
         b.services.push_back(s);
         LBTargetInput t;
         t.type = LBTargetInputType::kServer;
         t.server = 5;
         b.targets.push_back(t);
         return c.CreateLoadBalancer(ctx, b);
       },
       "POST", "/load_balancers",
       R"({"algorithm":"round_robin","load_balancer_type":"lb11","location":"lok3","name":"lb",)"
       R"("network":"backend","services":[{"http":{"sticky_sessions":true},"listen_port":80,)"
       R"("protocol":"http"}],"targets":[{"server":5,"type":"server"}]})",
       [](Client& c, const Context& ctx, base::Reader& r) {
         return c.CreateLoadBalancerWithBody(ctx, json, r);
       }});
  // A destination_port of 0 and a proxyprotocol of false are both sent because they are set. The
  // health check's empty second member does not appear in the body.
  v.push_back({"SetLoadBalancerServices",
               [](Client& c, const Context& ctx) {
                 SetLoadBalancerServicesJSONRequestBody b;
                 LBService s;
                 s.listen_port = 443;
                 s.protocol = LBServiceProtocol::kTcp;
                 s.destination_port = 0;
                 s.proxyprotocol = false;
                 LBServiceHealthCheck hc;
                 hc.http = LBServiceHealthCheckHttp{"/", {}};
                 s.health_check = hc;
                 b.services.push_back(s);
                 return c.SetLoadBalancerServices(ctx, 11, b);
               },
               "POST", "/load_balancers/11/actions/update_services",
               R"({"services":[{"destination_port":0,"health_check":{"http":{"path":"/"}},)"
               R"("listen_port":443,"protocol":"tcp","proxyprotocol":false}]})",
               [](Client& c, const Context& ctx, base::Reader& r) {
                 return c.SetLoadBalancerServicesWithBody(ctx, 11, json, r);
               }});
  // An empty description that is set goes out as "" and is not dropped.
  v.push_back({"UpdateFloatingIp",
               [](Client& c, const Context& ctx) {
                 UpdateFloatingIpJSONRequestBody b;
                 b.description = "";
                 return c.UpdateFloatingIp(ctx, 22, b);
               },
               "PUT", "/floating_ips/22", R"({"description":""})",
               [](Client& c, const Context& ctx, base::Reader& r) {
                 return c.UpdateFloatingIpWithBody(ctx, 22, json, r);
               }});
  v.push_back({"DeleteStack",
               [](Client& c, const Context& ctx) {
                 DeleteStackParams p;
                 p.keep_resources = true;
                 return c.DeleteStack(ctx, 12, &p);
               },
               "DELETE", "/stacks/12?keep_resources=true"});
  // The free-form spec is re-encoded, so its keys come out sorted ("name" before "resources", "a"
  // before "b") and 1.5 keeps its fraction.
  v.push_back({"UpdateStack",
               [](Client& c, const Context& ctx) {
                 UpdateStackJSONRequestBody b;
                 b.spec = nlohmann::json::parse(R"({"resources":[{"b":2,"a":1.5}],"name":"x"})");
                 return c.UpdateStack(ctx, 12, b);
               },
               "PUT", "/stacks/12", R"({"spec":{"name":"x","resources":[{"a":1.5,"b":2}]}})",
               [](Client& c, const Context& ctx, base::Reader& r) {
                 return c.UpdateStackWithBody(ctx, 12, json, r);
               }});
  // A default dns_ptr is sent as an explicit null, where other unset members are left out.
  v.push_back({"ChangeFloatingIpDnsPtr",
               [](Client& c, const Context& ctx) {
                 return c.ChangeFloatingIpDnsPtr(ctx, 22, ChangeFloatingIpDnsPtrJSONRequestBody{});
               },
               "POST", "/floating_ips/22/actions/change_dns_ptr", R"({"dns_ptr":null})",
               [](Client& c, const Context& ctx, base::Reader& r) {
                 return c.ChangeFloatingIpDnsPtrWithBody(ctx, 22, json, r);
               }});
  v.push_back({"ChangePrimaryIpDnsPtr",
               [](Client& c, const Context& ctx) {
                 ChangePrimaryIpDnsPtrJSONRequestBody b;
                 b.dns_ptr = "a&b.example";
                 return c.ChangePrimaryIpDnsPtr(ctx, 23, b);
               },
               "POST", "/primary_ips/23/actions/change_dns_ptr",
               R"({"dns_ptr":"a\u0026b.example"})",
               [](Client& c, const Context& ctx, base::Reader& r) {
                 return c.ChangePrimaryIpDnsPtrWithBody(ctx, 23, json, r);
               }});
  return v;
}

// Each use builds a fresh client over a fresh recordingDoer, so requests holds only the requests
// of one case.
struct harness {
  harness() : doer(std::make_shared<recordingDoer>()) {
    Result<Client> c = NewClient(kBase, {WithHTTPClient(doer)});
    EXPECT_OK(c);
    client = std::make_unique<Client>(std::move(*c));
  }
  std::shared_ptr<recordingDoer> doer;
  std::unique_ptr<Client> client;
  Context ctx;
};

// The parameter types A are deduced from the builder's signature, and each one is filled by
// defaultArg: ID 42, null params, and a default-built body. The base URL is given with its
// trailing slash, as NewClient would store it.
template <class... A>
Result<HttpRequest> buildDefault(Result<HttpRequest> (*build)(std::string_view, A...)) {
  return build("https://api.test/v1/", defaultArg<A>::get()...);
}

// This is true when any parameter after the base URL is a reference. Of the defaultArg forms, only
// the body (const B&) is one, since the ID is int64_t and the params are a pointer.
template <class... A>
constexpr bool takesBody(Result<HttpRequest> (*)(std::string_view, A...)) {
  return (std::is_reference_v<A> || ...);
}

// One generated operation as the description gives it and as its builder sends it.
struct shape {
  std::string_view name;
  std::string_view operation;  // "METHOD /path"
  std::string_view label;
  bool body;
  // This is the status the operation counts as success. The test only requires it to be in the 2xx
  // range.
  int success;
  // A capture-free lambda that builds the request with the default arguments.
  Result<HttpRequest> (*build)();
};

// For an operation Name, the macro reads Name##Response for the "METHOD /path" text and the label,
// and New##Name##Request for the builder. The trailing comma lets the expansion form the array's
// list.
#define VYR_SHAPE(Name, Status)         \
  shape{#Name,                          \
        Name##Response::kOperation,     \
        labelOf<Name##Response>(),      \
        takesBody(&New##Name##Request), \
        Status,                         \
        [] { return buildDefault(&New##Name##Request); }},
const shape kShapes[] = {VYR_API_OPERATIONS(VYR_SHAPE)};
#undef VYR_SHAPE

TEST(OperationsTest, EveryOperationSendsTheRequestOfItsShape) {
  std::set<std::string_view> paths;
  for (const shape& op : kShapes) {
    SCOPED_TRACE(op.name);
    // For "GET /servers/{id}", method is "GET" and path is "/servers/{id}".
    std::string_view method = op.operation.substr(0, op.operation.find(' '));
    std::string path(op.operation.substr(method.size() + 1));
    // The set is keyed by the whole "METHOD /path", so the same path under two methods is allowed.
    EXPECT_TRUE(paths.insert(op.operation).second) << "two operations share a method and path";
    // Only the first "{id}" is replaced, with 42 to match defaultArg<int64_t>.
    if (std::size_t at = path.find("{id}"); at != std::string::npos) path.replace(at, 4, "42");
    Result<HttpRequest> req = op.build();
    ASSERT_OK(req);
    EXPECT_EQ(req->method, method);
    EXPECT_EQ(req->url, std::string(kBase) + path);
    if (op.body) {
      ASSERT_TRUE(req->body.has_value());
      // A default-built body still encodes as a JSON object, even when it is empty.
      EXPECT_TRUE(nlohmann::json::parse(*req->body).is_object()) << *req->body;
      // A body brings exactly one header, and a request without a body has none.
      ASSERT_EQ(req->headers.size(), 1u);
      EXPECT_EQ(req->headers[0].name, "Content-Type");
      EXPECT_EQ(req->headers[0].value, "application/json");
    } else {
      EXPECT_FALSE(req->body.has_value());
      EXPECT_TRUE(req->headers.empty());
    }
    EXPECT_TRUE(op.success >= 200 && op.success < 300);
    // An operation on part of an item (its actions, its metrics) is named by the last segment.
    std::size_t id = op.operation.find("/{id}/");
    std::string_view want =
        id == std::string_view::npos ? "" : op.operation.substr(op.operation.rfind('/') + 1);
    EXPECT_EQ(op.label, want);
  }
}

TEST(OperationsTest, EncodingsOfTheRequests) {
  std::set<std::string> names;
  for (const opCase& tc : cases()) {
    SCOPED_TRACE(tc.name);
    // Case names must be unique so a trace names exactly one case.
    EXPECT_TRUE(names.insert(tc.name).second) << "listed twice";
    harness h;
    Result<HttpResponse> resp = tc.call(*h.client, h.ctx);
    ASSERT_OK(resp);
    // One call must send exactly one request, with no retries or extra requests.
    ASSERT_EQ(h.doer->requests.size(), 1u);
    const HttpRequest& req = h.doer->requests[0];
    EXPECT_EQ(req.method, tc.method);
    EXPECT_EQ(req.url, std::string(kBase) + tc.path);
    // This compares optionals, so a case without a body also fails if any body was sent.
    EXPECT_EQ(req.body, tc.body);
  }
}

// Cases without a raw twin are skipped. For each twin, the typed call runs first and the twin then
// sends the typed case's expected body text through a reader.
TEST(OperationsTest, RawTwinSendsTheSameRequest) {
  for (const opCase& tc : cases()) {
    if (!tc.raw) continue;
    SCOPED_TRACE(tc.name);
    harness h;
    ASSERT_OK(tc.call(*h.client, h.ctx));
    base::StringReader r(*tc.body);
    ASSERT_OK(tc.raw(*h.client, h.ctx, r));
    ASSERT_EQ(h.doer->requests.size(), 2u);
    const HttpRequest& typed = h.doer->requests[0];
    const HttpRequest& raw = h.doer->requests[1];
    EXPECT_EQ(raw.method, typed.method);
    EXPECT_EQ(raw.url, typed.url);
    EXPECT_EQ(raw.body, typed.body);
    // Only the first header's value is compared after the sizes match, which for these bodies is
    // the content type.
    ASSERT_EQ(raw.headers.size(), typed.headers.size());
    EXPECT_EQ(raw.headers[0].value, typed.headers[0].value);
  }
}

// The raw twin does not parse or check its body, and the content type it sends is the one passed
// in.
TEST(OperationsTest, RawBodyGoesOutUnchanged) {
  harness h;
  base::StringReader r("not json at all");
  ASSERT_OK(h.client->ChangePrimaryIpDnsPtrWithBody(h.ctx, 1, "text/plain", r));
  ASSERT_EQ(h.doer->requests.size(), 1u);
  EXPECT_EQ(h.doer->requests[0].body, "not json at all");
  EXPECT_EQ(HeaderValue(h.doer->requests[0].headers, "content-type"), "text/plain");
}

// Each of these bad inputs makes building the request fail. The call must return that error before
// any editor runs and before the doer sees anything.
TEST(OperationsTest, BuilderErrorSendsNothing) {
  struct tc {
    std::string name;
    std::string base;
    Call call;
  };
  std::vector<tc> tcs = {
      {"base URL with a bad escape", "https://api.test/v%zz",
       [](Client& c, const Context& ctx) { return c.GetServer(ctx, 1); }},
      {"base URL with an unclosed IPv6 literal", "https://[::1/v1",
       [](Client& c, const Context& ctx) { return c.ListServers(ctx, nullptr); }},
      {"base URL with a bad port", "https://api.test:x/v1",
       [](Client& c, const Context& ctx) {
         return c.CreateVolume(ctx, CreateVolumeJSONRequestBody{});
       }},
      {"base URL with a control character", "https://api.test/v1\n",
       [](Client& c, const Context& ctx) { return c.ServerPoweron(ctx, 1); }},
      {"body that JSON cannot hold", std::string(kBase),
       [](Client& c, const Context& ctx) {
         UpdateStackJSONRequestBody b;
         b.spec = nlohmann::json{{"x", std::numeric_limits<double>::quiet_NaN()}};
         return c.UpdateStack(ctx, 1, b);
       }},
  };
  for (const tc& t : tcs) {
    SCOPED_TRACE(t.name);
    auto doer = std::make_shared<recordingDoer>();
    Result<Client> c = NewClient(t.base, {WithHTTPClient(doer)});
    // NewClient accepts each of these bases, so the error can only come from building a request.
    ASSERT_OK(c);
    bool edited = false;
    // The editor only records that it ran. Its empty Error lets a request that did get built go
    // on.
    c->RequestEditors = {[&edited](const Context&, HttpRequest&) {
      edited = true;
      return base::Error();
    }};
    Result<HttpResponse> resp = t.call(*c, Context());
    EXPECT_FALSE(resp.ok());
    EXPECT_FALSE(edited);
    EXPECT_TRUE(doer->requests.empty());
  }
}

// The client's editors run before the per-call editors, each in its own order. Every editor adds
// one header, so four of them give four headers.
TEST(OperationsTest, EditorsRunInOrderAndTheFirstFailureStops) {
  harness h;
  std::vector<std::string> ran;
  auto editor = [&ran](std::string name, bool fail) {
    return [&ran, name, fail](const Context&, HttpRequest& req) {
      ran.push_back(name);
      req.headers.push_back({"X-Editor", name});
      return fail ? base::NewError("editor " + name + " failed") : base::Error();
    };
  };
  h.client->RequestEditors = {editor("client1", false), editor("client2", false)};
  ASSERT_OK(h.client->GetServer(h.ctx, 1, {editor("call1", false), editor("call2", false)}));
  EXPECT_EQ(ran, (std::vector<std::string>{"client1", "client2", "call1", "call2"}));
  ASSERT_EQ(h.doer->requests.size(), 1u);
  EXPECT_EQ(h.doer->requests[0].headers.size(), 4u);

  ran.clear();
  // client2 now fails, so call1 never runs and nothing is sent. The count stays at the one request
  // from the first round.
  h.client->RequestEditors = {editor("client1", false), editor("client2", true)};
  Result<HttpResponse> resp = h.client->GetServer(h.ctx, 1, {editor("call1", false)});
  ASSERT_ERROR(resp, "editor client2 failed");
  EXPECT_EQ(ran, (std::vector<std::string>{"client1", "client2"}));
  EXPECT_EQ(h.doer->requests.size(), 1u);
}

// A transport error is returned as it is. A 404 with an error body is not turned into an error:
// the caller gets the status and body and parses them itself.
TEST(OperationsTest, SenderResultComesBackUnchanged) {
  class failing : public HttpRequestDoer {
   public:
    Result<HttpResponse> Do(const Context&, const HttpRequest&) override {
      return base::NewError("connection refused");
    }
  };
  class notFound : public HttpRequestDoer {
   public:
    Result<HttpResponse> Do(const Context&, const HttpRequest&) override {
      HttpResponse r;
      r.status = 404;
      r.body = R"({"error":{"code":"not_found","message":"x"}})";
      return r;
    }
  };
  Result<Client> c = NewClient(kBase, {WithHTTPClient(std::make_shared<failing>())});
  ASSERT_OK(c);
  Result<HttpResponse> resp = c->GetServer(Context(), 1);
  ASSERT_ERROR(resp, "connection refused");

  c = NewClient(kBase, {WithHTTPClient(std::make_shared<notFound>())});
  ASSERT_OK(c);
  resp = c->GetServer(Context(), 1);
  ASSERT_OK(resp);
  EXPECT_EQ(resp->status, 404);
  EXPECT_EQ(resp->body, R"({"error":{"code":"not_found","message":"x"}})");
}

TEST(OperationsTest, NewClient) {
  struct tc {
    std::string server;
    std::string want;
  };
  // A missing trailing slash is added and an existing one is kept, so "" becomes "/".
  for (const tc& t : std::vector<tc>{{"https://api.test/v1", "https://api.test/v1/"},
                                     {"https://api.test/v1/", "https://api.test/v1/"},
                                     {"", "/"}}) {
    SCOPED_TRACE(t.server);
    Result<Client> c = NewClient(t.server);
    ASSERT_OK(c);
    EXPECT_EQ(c->Server, t.want);
    // A client built with no options still has a doer to send with.
    EXPECT_NE(c->Doer, nullptr);
    EXPECT_TRUE(c->RequestEditors.empty());
  }

  std::vector<int> applied;
  // Options run in order and the first failure stops them, so option 3 never runs. The server text
  // "x" is accepted here.
  Result<Client> c = NewClient("x", {[&](Client&) {
                                       applied.push_back(1);
                                       return base::Error();
                                     },
                                     [&](Client&) {
                                       applied.push_back(2);
                                       return base::NewError("option 2 failed");
                                     },
                                     [&](Client&) {
                                       applied.push_back(3);
                                       return base::Error();
                                     }});
  ASSERT_ERROR(c, "option 2 failed");
  EXPECT_EQ(applied, (std::vector<int>{1, 2}));
}

// Repeated calls send one request each, and each URL carries its own ID.
TEST(OperationsTest, EveryCallOfAMethodSendsOnce) {
  harness h;
  ASSERT_OK(h.client->GetServer(h.ctx, 1));
  ASSERT_OK(h.client->GetServer(h.ctx, 2));
  ASSERT_OK(h.client->ListStacks(h.ctx));
  ASSERT_EQ(h.doer->requests.size(), 3u);
  EXPECT_EQ(h.doer->requests[1].url, "https://api.test/v1/servers/2");
}

}  // namespace
}  // namespace vyr::api
