// The typed client: every operation's reply decoded by its success status and content type.

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "operation_args.h"
#include "support/result.h"
#include "vyr/api/operation.h"
#include "vyr/api/reply.h"
#include "vyr/api/responses.h"
#include "vyr/base/io.h"

namespace vyr::api {
namespace {

using base::Context;
using base::Result;

// Checks how the typed client decodes each operation's reply according to its status and
// Content-Type. A hand-typed table of parsers and success statuses is run against JSON, error and
// plain-text replies, and is compared both ways with the operations list from VYR_API_OPERATIONS.
// Further tests cover which content types count as JSON, typed members, decode failures and the
// size limits on stack documents. A scripted doer stands in for HTTP, so ClientWithResponses calls
// can be checked, and each operation sent through Request from its OperationInfo is compared with
// its typed method.
HttpResponse reply(int status, std::string contentType, std::string body) {
  HttpResponse r;
  r.status = status;
  if (!contentType.empty()) r.headers.push_back({"Content-Type", std::move(contentType)});
  r.body = std::move(body);
  return r;
}

// What a parser made of a reply.
struct outcome {
  // ok is set only when parsing succeeded; payload means the success-status member held a value;
  // jsonDefault means the error member held a value. A failed parse leaves all three false.
  bool ok = false;
  bool payload = false;
  bool jsonDefault = false;
};

// Parse is a parser function and Payload a pointer to the response's success member, such as
// &GetServerResponse::JSON200, so one template fits every operation.
template <auto Parse, auto Payload>
outcome probe(HttpResponse resp) {
  auto r = Parse(std::move(resp));
  if (!r.ok()) return {};
  // (*r).*Payload applies the member pointer to the decoded response to reach its optional success
  // payload.
  return {true, ((*r).*Payload).has_value(), r->JSONDefault.has_value()};
}

// Used for operations whose success is 204. Their response has no success member to probe, so
// payload is always reported false.
template <auto Parse>
outcome probeWithoutPayload(HttpResponse resp) {
  auto r = Parse(std::move(resp));
  if (!r.ok()) return {};
  return {true, false, r->JSONDefault.has_value()};
}

// One row per operation: its stringized name, its success status, and a probe instantiated for its
// parser and success member.
struct statusCase {
  std::string name;
  int success;
  outcome (*probe)(HttpResponse);
};

// For example, OP(GetServer, 200) becomes a row named "GetServer" whose probe uses
// ParseGetServerResponse and GetServerResponse::JSON200. A wrong status fails to compile unless
// the response has that member.
#define OP(name, status) \
  statusCase { #name, status, &probe < &Parse##name##Response, &name##Response::JSON##status> }
// Same as OP, but with no member to paste, because a 204 response carries no JSON payload.
#define OP204(name) \
  statusCase { #name, 204, &probeWithoutPayload < &Parse##name##Response> }

// The order does not matter here, because the test below compares the table with the generated
// list as sets.
std::vector<statusCase> statusCases() {
  return {
      OP(ListActions, 200),
      OP(GetAction, 200),
      OP(ListRegions, 200),
      OP(ListServerTypes, 200),
      OP(ListLoadBalancerTypes, 200),
      OP(ListServers, 200),
      OP(CreateServer, 201),
      OP(DeleteServer, 200),
      OP(GetServer, 200),
      OP(UpdateServer, 200),
      OP(ServerAttachToNetwork, 201),
      OP(ServerChangeType, 201),
      OP(ServerCreateImage, 201),
      OP(ServerDetachFromNetwork, 201),
      OP(ServerDisableBackup, 201),
      OP(ServerDisableRescue, 201),
      OP(ServerEnableBackup, 201),
      OP(ServerEnableRescue, 201),
      OP(ServerPoweroff, 201),
      OP(ServerPoweron, 201),
      OP(ServerReboot, 201),
      OP(ServerRebuild, 201),
      OP(ServerRequestConsole, 201),
      OP(ServerReset, 201),
      OP(ServerResetPassword, 201),
      OP(ServerShutdown, 201),
      OP(GetServerMetrics, 200),
      OP(ListImages, 200),
      OP204(DeleteImage),
      OP(GetImage, 200),
      OP(UpdateImage, 200),
      OP(ListSshKeys, 200),
      OP(CreateSshKey, 201),
      OP204(DeleteSshKey),
      OP(UpdateSshKey, 200),
      OP(ListVolumes, 200),
      OP(CreateVolume, 201),
      OP204(DeleteVolume),
      OP(GetVolume, 200),
      OP(UpdateVolume, 200),
      OP(AttachVolume, 201),
      OP(DetachVolume, 201),
      OP(ResizeVolume, 201),
      OP(ListNetworks, 200),
      OP(CreateNetwork, 201),
      OP(DeleteNetwork, 200),
      OP(GetNetwork, 200),
      OP(UpdateNetwork, 200),
      OP(ListPlacementGroups, 200),
      OP(CreatePlacementGroup, 201),
      OP204(DeletePlacementGroup),
      OP(GetPlacementGroup, 200),
      OP(UpdatePlacementGroup, 200),
      OP(ListFirewalls, 200),
      OP(CreateFirewall, 201),
      OP204(DeleteFirewall),
      OP(GetFirewall, 200),
      OP(UpdateFirewall, 200),
      OP(ApplyFirewall, 201),
      OP(RemoveFirewall, 201),
      OP(SetFirewallRules, 201),
      OP(ListLoadBalancers, 200),
      OP(CreateLoadBalancer, 201),
      OP(DeleteLoadBalancer, 200),
      OP(GetLoadBalancer, 200),
      OP(UpdateLoadBalancer, 200),
      OP(AddLoadBalancerTarget, 201),
      OP(AttachLoadBalancerToNetwork, 201),
      OP(ChangeLoadBalancerType, 201),
      OP(DetachLoadBalancerFromNetwork, 201),
      OP(RemoveLoadBalancerTarget, 201),
      OP(SetLoadBalancerServices, 201),
      OP(ListNatGateways, 200),
      OP(CreateNatGateway, 201),
      OP(DeleteNatGateway, 200),
      OP(GetNatGateway, 200),
      OP(UpdateNatGateway, 200),
      OP(ListElasticIps, 200),
      OP(CreateElasticIp, 201),
      OP(DeleteElasticIp, 200),
      OP(GetElasticIp, 200),
      OP(UpdateElasticIp, 200),
      OP(AssignElasticIp, 201),
      OP(UnassignElasticIp, 201),
      OP(ListFloatingIps, 200),
      OP(CreateFloatingIp, 201),
      OP(DeleteFloatingIp, 200),
      OP(GetFloatingIp, 200),
      OP(UpdateFloatingIp, 200),
      OP(AssignFloatingIp, 201),
      OP(ChangeFloatingIpDnsPtr, 201),
      OP(UnassignFloatingIp, 201),
      OP(ListPrimaryIps, 200),
      OP(ChangePrimaryIpDnsPtr, 201),
      OP(ListStacks, 200),
      OP(CreateStack, 201),
      OP(GetStackAssistant, 200),
      OP(DraftStack, 202),
      OP(GetStackDraft, 200),
      OP(GetStackTopology, 200),
      OP(DeleteStack, 200),
      OP(GetStack, 200),
      OP(UpdateStack, 200),
      OP(ApplyStack, 202),
      OP(PlanStack, 200),
  };
}

#undef OP
#undef OP204

TEST(RepliesTest, PayloadOnlyForTheSuccessStatusAndAJSONBody) {
  std::vector<statusCase> all = statusCases();
  // Pins the table's length, so adding or removing an operation means updating this count as well.
  EXPECT_EQ(all.size(), 105u);
  for (const statusCase& tc : all) {
    SCOPED_TRACE(tc.name);
    // The success status with a JSON body fills the payload for every operation except the 204
    // ones. It never fills the error member.
    outcome o = tc.probe(reply(tc.success, "application/json", "{}"));
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.payload, tc.success != 204);
    EXPECT_FALSE(o.jsonDefault);
    // Every status other than the operation's own success, including 299 and 302, is decoded as
    // the API's error object. For a 200 operation this includes 204.
    for (int other : {200, 201, 202, 204, 299, 302}) {
      if (other == tc.success) continue;
      SCOPED_TRACE(other);
      o = tc.probe(reply(other, "application/json", R"({"error":{"code":"c","message":"m"}})"));
      EXPECT_TRUE(o.ok);
      EXPECT_FALSE(o.payload);
      EXPECT_TRUE(o.jsonDefault);
    }
    // A success status with a non-JSON content type is not a failure. The parse succeeds and
    // leaves both members empty.
    o = tc.probe(reply(tc.success, "text/plain", "hello"));
    EXPECT_TRUE(o.ok);
    EXPECT_FALSE(o.payload);
    EXPECT_FALSE(o.jsonDefault);
  }
}

// The table above is typed by hand, so that it checks each success status the generator gives;
// an operation left out of it would go unchecked, so it must name every operation there is.
TEST(RepliesTest, TheTableNamesEveryOperationWithItsStatus) {
// Each VYR_API_OPERATIONS entry expands to a (name, status) pair with a trailing comma, which
// together form the set's initializer list.
#define VYR_NAMED(Name, Status) std::pair<std::string, int>{#Name, Status},
  const std::set<std::pair<std::string, int>> generated = {VYR_API_OPERATIONS(VYR_NAMED)};
#undef VYR_NAMED
  std::set<std::pair<std::string, int>> typed;
  for (const statusCase& tc : statusCases()) typed.insert({tc.name, tc.success});
  // The check runs both ways, so the two sets must be equal. A row with the wrong status shows up
  // as both missing here and extra below.
  for (const auto& [name, status] : generated) {
    EXPECT_TRUE(typed.count({name, status})) << name << " (" << status << ") is not in the table";
  }
  for (const auto& [name, status] : typed) {
    EXPECT_TRUE(generated.count({name, status})) << name << " (" << status << ") is no operation";
  }
}

TEST(RepliesTest, ContentTypesThatCountAsJSON) {
  struct tc {
    std::string contentType;
    bool json;
  };
  // Parameters after ';', a +json suffix and text/json all count as JSON. An upper-case type,
  // text/plain and no header at all do not.
  for (const tc& t : std::vector<tc>{{"application/json", true},
                                     {"application/json; charset=utf-8", true},
                                     {"application/problem+json", true},
                                     {"text/json", true},
                                     {"APPLICATION/JSON", false},
                                     {"text/plain", false},
                                     {"", false}}) {
    SCOPED_TRACE(t.contentType);
    HttpResponse r = reply(200, t.contentType, R"({"server":{"id":5}})");
    EXPECT_EQ(IsJSONReply(r), t.json);
    Result<GetServerResponse> g = ParseGetServerResponse(r);
    ASSERT_OK(g);
    // Without a JSON content type, the parse still succeeds and leaves JSON200 empty rather than
    // failing.
    EXPECT_EQ(g->JSON200.has_value(), t.json);
  }
  HttpResponse lower;
  lower.status = 200;
  // Header names are matched whatever their case. With the lower-case header first naming JSON,
  // the reply counts as JSON despite the later text/plain header.
  lower.headers = {{"content-type", "application/json"}, {"Content-Type", "text/plain"}};
  lower.body = "{}";
  EXPECT_TRUE(IsJSONReply(lower));
}

TEST(RepliesTest, TypedReplyMembers) {
  Result<ListServersResponse> r = ParseListServersResponse(
      reply(200, "application/json; charset=utf-8",
            R"({"servers":[{"ID":5,"name":"web","extra":true}],"meta":{"pagination":{"page":1,)"
            R"("per_page":50,"total_entries":1}}})"));
  ASSERT_OK(r);
  ASSERT_TRUE(r->JSON200.has_value());
  EXPECT_FALSE(r->JSONDefault.has_value());
  ASSERT_EQ(r->JSON200->servers.size(), 1u);
  EXPECT_EQ(r->JSON200->servers[0].id, 5);
  EXPECT_FALSE(r->JSON200->meta.pagination.next_page.has_value());
  EXPECT_EQ(r->HTTPResponse.status, 200);
  // The raw text is kept in Body, while HTTPResponse.body ends up empty, so the body is moved
  // rather than copied.
  EXPECT_NE(r->Body.find("\"extra\""), std::string::npos);
  EXPECT_TRUE(r->HTTPResponse.body.empty());

  // Another status: the error object, an empty one when the body has none.
  Result<GetServerResponse> g = ParseGetServerResponse(reply(201, "application/json", "{}"));
  ASSERT_OK(g);
  EXPECT_FALSE(g->JSON200.has_value());
  ASSERT_TRUE(g->JSONDefault.has_value());
  EXPECT_EQ(g->JSONDefault->error.code, "");

  // A 204 reply with neither body nor content type decodes to nothing at all.
  Result<DeleteSshKeyResponse> d = ParseDeleteSshKeyResponse(reply(204, "", ""));
  ASSERT_OK(d);
  EXPECT_TRUE(d->Body.empty());
  EXPECT_FALSE(d->JSONDefault.has_value());
  // For a 204 operation, a 200 reply is an error status, and its body fills JSONDefault.
  d = ParseDeleteSshKeyResponse(
      reply(200, "application/json", R"({"error":{"code":"conflict","message":"busy"}})"));
  ASSERT_OK(d);
  ASSERT_TRUE(d->JSONDefault.has_value());
  EXPECT_EQ(d->JSONDefault->error.code, "conflict");
  // A 204 reply never carries an error body, whatever its content type says.
  d = ParseDeleteSshKeyResponse(reply(204, "application/json", ""));
  ASSERT_OK(d);
  EXPECT_FALSE(d->JSONDefault.has_value());
}

TEST(RepliesTest, DecodeFailuresReturnNoReply) {
  struct tc {
    std::string name;
    HttpResponse resp;
  };
  // Each of these makes the parse itself fail. An empty JSON body is not treated as absent, a
  // wrong member type or a non-object error fails even on 404, and a second top-level value is
  // rejected.
  for (const tc& t : std::vector<tc>{
           {"empty JSON body", reply(200, "application/json", "")},
           {"malformed payload", reply(200, "application/json", R"({"server":{"id":"x"}})")},
           {"malformed error body", reply(404, "application/json", R"({"error":[]})")},
           {"text after the value", reply(200, "application/json", R"({} {})")},
       }) {
    SCOPED_TRACE(t.name);
    EXPECT_FALSE(ParseGetServerResponse(t.resp).ok());
  }
}

// count copies of item, comma-separated.
std::string repeated(std::string_view item, std::size_t count) {
  std::string out;
  out.reserve((item.size() + 1) * count);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ',';
    out += item;
  }
  return out;
}

// Builds one stack object around raw JSON texts. For example, stackText(2, "{}") gives
// {"id":2,"name":"s2","spec":{},"applied_spec":null}. applied defaults to the JSON literal null.
std::string stackText(int id, const std::string& spec, const std::string& applied = "null") {
  return R"({"id":)" + std::to_string(id) + R"(,"name":"s)" + std::to_string(id) + R"(","spec":)" +
         spec + R"(,"applied_spec":)" + applied + "}";
}

// The stack documents that replies echo hold as many objects and values as the documents that
// were sent: however many there are in all, a reply is held to the limits only in what lies
// outside them. The limits themselves and the nesting limit stay for every reply.
TEST(RepliesTest, StackDocumentsInRepliesAreNotCountedAgainstTheLimits) {
  // 40,000 objects each; three stacks hold 120,000.
  const std::string objects = R"({"resources":[)" + repeated(R"({"type":{}})", 20000) + "]}";
  // 999,990 values: the document, its member and 999,988 elements.
  const std::string values = R"({"resources":[)" + repeated("0", 999988) + "]}";
  // A thousand nested arrays inside resources. Exemption from the counts does not lift the depth
  // limit, so this must fail with the decoder's depth error.
  const std::string deep =
      R"({"resources":[)" + std::string(1000, '[') + std::string(1000, ']') + "]}";
  struct Case {
    std::string name;
    std::string body;
    // The expected error message. When it is set, the case must fail with exactly that text.
    std::string err;  // empty: decoded
  } cases[] = {
      {"three stacks of 40,000 objects each",
       R"({"stacks":[)" + stackText(1, objects) + "," + stackText(2, objects) + "," +
           stackText(3, objects, objects) + "]}",
       ""},
      {"a document of 999,990 values, applied",
       R"({"stacks":[)" + stackText(1, values, values) + "]}", ""},
      {"a member other than a document with 100,001 objects",
       R"({"stacks":[{"id":1,"spec":"x","errors":[)" + repeated("{}", 100000) + "]}]}",
       "the API's reply is too large (more than 100000 objects)"},
      {"more than a million values beside a document",
       R"({"stacks":[)" + stackText(1, values) + R"(],"x":[)" + repeated("0", 999999) + "]}",
       "the API's reply is too large (more than 1000000 values)"},
      {"a document nested too deep", R"({"stacks":[)" + stackText(1, deep) + "]}",
       "json: exceeded max depth"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = ParseListStacksResponse(reply(200, "application/json", c.body));
    // Failing cases compare the full message, so any change to the limit wording breaks them.
    if (!c.err.empty()) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().Message(), c.err);
      continue;
    }
    // The third stack echoes its document as applied_spec too, so the first case holds four
    // 40,000-object documents and still decodes.
    ASSERT_TRUE(r.ok()) << r.error().Message();
    ASSERT_TRUE(r->JSON200.has_value());
    EXPECT_FALSE(r->JSON200->stacks.empty());
  }
  // The echo of a created stack whose document holds 999,990 values.
  auto created = ParseCreateStackResponse(
      reply(201, "application/json", R"({"stack":)" + stackText(7, values) + "}"));
  ASSERT_TRUE(created.ok()) << created.error().Message();
  ASSERT_TRUE(created->JSON201.has_value());
  // spec is dereferenced and indexed as JSON. A size of 999,988 shows that the whole exempt
  // document survived decoding.
  EXPECT_EQ((*created->JSON201->stack.spec)["resources"].size(), 999988u);
}

// Answers every request with one fixed reply and keeps the requests.
class scriptedDoer : public HttpRequestDoer {
 public:
  // The reply is kept as a Result, so a doer can equally be scripted to fail with a transport
  // error.
  explicit scriptedDoer(Result<HttpResponse> r) : reply_(std::move(r)) {}
  // Records each request before answering, and returns a copy of the same reply every time,
  // whatever was asked.
  Result<HttpResponse> Do(const Context&, const HttpRequest& req) override {
    requests.push_back(req);
    return reply_;
  }
  // Public so that tests can read back the method, URL and body of every request sent.
  std::vector<HttpRequest> requests;

 private:
  Result<HttpResponse> reply_;
};

// A typed client whose requests doer answers.
Result<ClientWithResponses> clientOf(const std::shared_ptr<scriptedDoer>& doer) {
  // The WithHTTPClient option routes every request through the given doer instead of the network.
  return NewClientWithResponses("https://api.test/v1", {WithHTTPClient(doer)});
}

TEST(RepliesTest, ClientWithResponses) {
  // Every call on this client receives this same 201 action reply.
  auto doer = std::make_shared<scriptedDoer>(
      reply(201, "application/json", R"({"action":{"id":9,"command":"change_dns_ptr"}})"));
  Result<ClientWithResponses> c = clientOf(doer);
  ASSERT_OK(c);
  Context ctx;

  base::StringReader body(R"({"dns_ptr":null})");
  Result<ChangeFloatingIpDnsPtrResponse> dns =
      c->ChangeFloatingIpDnsPtrWithBodyWithResponse(ctx, 4, "application/json", body);
  ASSERT_OK(dns);
  ASSERT_TRUE(dns->JSON201.has_value());
  EXPECT_EQ(dns->JSON201->action.id, 9);
  ASSERT_EQ(doer->requests.size(), 1u);
  EXPECT_EQ(doer->requests[0].url, "https://api.test/v1/floating_ips/4/actions/change_dns_ptr");

  // ServerPoweron decodes the change_dns_ptr action, because decoding depends only on the reply,
  // not on the request sent.
  Result<ServerPoweronResponse> on = c->ServerPoweronWithResponse(ctx, 3);
  ASSERT_OK(on);
  EXPECT_EQ(on->JSON201->action.command, "change_dns_ptr");

  // The raw twin decodes into the typed reply of its operation.
  base::StringReader raw(R"({"server":7})");
  Result<AttachVolumeResponse> att =
      c->AttachVolumeWithBodyWithResponse(ctx, 3, "application/json", raw);
  ASSERT_OK(att);
  EXPECT_TRUE(att->JSON201.has_value());
  // The raw body reader's text is sent unchanged as the request body.
  EXPECT_EQ(doer->requests.back().body, R"({"server":7})");

  // Every request-client method is reached through the member.
  Result<HttpResponse> plain = c->ClientInterface->GetStack(ctx, 12);
  ASSERT_OK(plain);
  EXPECT_EQ(doer->requests.back().url, "https://api.test/v1/stacks/12");

  auto failing = std::make_shared<scriptedDoer>(base::NewError("cannot reach the API"));
  c = clientOf(failing);
  ASSERT_OK(c);
  Result<GetServerResponse> g = c->GetServerWithResponse(ctx, 1);
  // The doer's error passes through as the typed call's error, with no reply decoded.
  ASSERT_ERROR(g, "cannot reach the API");

  Result<ClientWithResponses> bad =
      NewClientWithResponses("x", {[](Client&) { return base::NewError("option failed"); }});
  ASSERT_ERROR(bad, "option failed");
}

// What one operation sent as data and what it took from a reply, beside its typed method.
struct dataRun {
  // label and action come from the operation's OperationInfo. typedLabel and typedAction come from
  // its typed response, so the test can check that the two agree.
  std::string_view name;
  std::string_view label, typedLabel;
  std::string_view action, typedAction;
  int success;
  // True when the operation declares a non-void Payload, that is, when a reply without one is an
  // error.
  bool payload;
  // Sends the operation both ways with the same arguments against a doer that replies with
  // status and body: the two requests, and the error the data's path gave.
  void (*run)(int status, std::string_view contentType, std::string body,
              std::vector<HttpRequest>& sent, base::Error& err);
};

// The first parameter is never called. It only deduces the argument types A..., so that both paths
// get the same defaultArg values.
template <auto Method, class... A>
void sendBothWays(OperationArgs (*)(A...), int status, std::string_view contentType,
                  std::string body, std::vector<HttpRequest>& sent, base::Error& err) {
  using O = Operation<Method>;
  auto doer = std::make_shared<scriptedDoer>(reply(status, std::string(contentType), body));
  Result<ClientWithResponses> c = clientOf(doer);
  ASSERT_OK(c);
  Context ctx;
  // ASSERT_OK in a void function returns early on failure, leaving sent and err as they were.
  ASSERT_OK(((*c).*Method)(ctx, defaultArg<A>::get()..., EditorFns{}));
  ReplyParts parts;
  if constexpr (!std::is_void_v<typename O::Payload>) {
    // Static so that the storage outlives the call. It is shared by every call of this
    // instantiation, which is harmless because each Request overwrites it.
    static typename O::Payload payload;
    parts.payload = &payload;
  }
  // Sends the same operation again, this time described as data. Its request joins the typed one
  // in the doer's list, and the Error it returns goes to err.
  err = Request(*c->ClientInterface, ctx, *O::Info, O::Args(defaultArg<A>::get()...),
                O::Info->label, parts);
  sent = doer->requests;
}

// Builds one dataRun per generated operation. The lambda captures nothing, so it converts to the
// plain function pointer run.
#define VYR_DATA_RUN(Name, Status)                                                               \
  dataRun{#Name,                                                                                 \
          Operation<&ClientWithResponses::Name##WithResponse>::Info->label,                      \
          Name##Response::kOperation,                                                            \
          Operation<&ClientWithResponses::Name##WithResponse>::Info->action,                     \
          labelOf<Name##Response>(),                                                             \
          Status,                                                                                \
          !std::is_void_v<Operation<&ClientWithResponses::Name##WithResponse>::Payload>,         \
          [](int status, std::string_view contentType, std::string body,                         \
             std::vector<HttpRequest>& sent, base::Error& err) {                                 \
            sendBothWays<&ClientWithResponses::Name##WithResponse>(                              \
                &Operation<&ClientWithResponses::Name##WithResponse>::Args, status, contentType, \
                std::move(body), sent, err);                                                     \
          }},

// Every operation described as data sends the request of its typed method, from the same
// arguments, and checks its reply as request and expect check the typed reply: a success
// payload taken, a reply of another kind named under the operation's label.
TEST(RepliesTest, EveryOperationAsDataSendsAndChecksAsItsTypedMethod) {
  const std::vector<dataRun> runs = {VYR_API_OPERATIONS(VYR_DATA_RUN)};
  for (const dataRun& op : runs) {
    SCOPED_TRACE(op.name);
    EXPECT_EQ(op.label, op.typedLabel);
    EXPECT_EQ(op.action, op.typedAction);
    std::vector<HttpRequest> sent;
    base::Error err;
    // A success status with "{}" must pass along both paths and give two requests, typed first and
    // data second.
    op.run(op.success, "application/json", "{}", sent, err);
    EXPECT_FALSE(err) << err.Message();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].method, sent[0].method);
    EXPECT_EQ(sent[1].url, sent[0].url);
    EXPECT_EQ(sent[1].body, sent[0].body);
    // A success status without a JSON body, and another status (the sender turns an error
    // status into the API's error before this): no payload, which only an operation with one
    // misses.
    for (int status : {op.success, op.success == 200 ? 201 : 200}) {
      SCOPED_TRACE(status);
      op.run(status, "text/plain", "hello", sent, err);
      if (op.payload) {
        // For example, a payload operation labelled "x" answered with 201 expects "unexpected API
        // response for x (HTTP 201)".
        EXPECT_EQ(err.Message(), "unexpected API response for " + std::string(op.label) +
                                     " (HTTP " + std::to_string(status) + ")");
      } else {
        EXPECT_FALSE(err) << err.Message();
      }
    }
  }
}

#undef VYR_DATA_RUN

// The parts of a reply taken: the payload moved out whole, or the action alone.
TEST(RepliesTest, AnOperationAsDataTakesThePartsAsked) {
  auto doer = std::make_shared<scriptedDoer>(
      reply(200, "application/json", R"({"action":{"id":9,"command":"delete_server"}})"));
  Result<ClientWithResponses> c = clientOf(doer);
  ASSERT_OK(c);
  Context ctx;
  const OperationInfo& del = *Operation<&ClientWithResponses::DeleteServerWithResponse>::Info;
  std::optional<Action> action;
  // Request returns a base::Error that is false on success. Asking only for the action fills just
  // that optional from the reply.
  ASSERT_FALSE(Request(*c->ClientInterface, ctx, del, {.id = 5}, del.label, {.action = &action}));
  ASSERT_TRUE(action.has_value());
  EXPECT_EQ(action->id, 9);
  EXPECT_EQ(doer->requests.back().url, "https://api.test/v1/servers/5");

  DeleteServerPayload payload;
  // Asking for the payload instead moves the whole decoded success object into it.
  ASSERT_FALSE(Request(*c->ClientInterface, ctx, del, {.id = 6}, del.label, {.payload = &payload}));
  EXPECT_EQ(payload.action.id, 9);
  EXPECT_EQ(payload.action.command, "delete_server");

  // Another label names the operation in the error.
  doer = std::make_shared<scriptedDoer>(reply(200, "text/plain", ""));
  c = clientOf(doer);
  ASSERT_OK(c);
  // Even with no parts asked, a non-JSON reply to this operation gives the error, named with the
  // label passed rather than del.label.
  base::Error err = Request(*c->ClientInterface, ctx, del, {.id = 6}, "delete", {});
  EXPECT_EQ(err.Message(), "unexpected API response for delete (HTTP 200)");
}

TEST(RepliesTest, PayloadsOfCreatesWithAnOptionalAction) {
  Result<CreateFloatingIpResponse> f = ParseCreateFloatingIpResponse(
      reply(201, "application/json", R"({"action":null,"floating_ip":{"id":3,"ip":null}})"));
  ASSERT_OK(f);
  // A null action decodes to an empty optional, and the null ip is accepted as well.
  EXPECT_FALSE(f->JSON201->action.has_value());
  EXPECT_EQ(f->JSON201->floating_ip.id, 3);
  Result<ApplyStackResponse> a = ParseApplyStackResponse(
      reply(202, "application/json", R"({"plan":{"errors":[]},"stack":{"id":1}})"));
  ASSERT_OK(a);
  EXPECT_TRUE(a->JSON202->plan.errors.empty());
  // An empty errors list is distinct from a null one: the member keeps whether the JSON held null.
  EXPECT_FALSE(a->JSON202->plan.errors.IsNull());
}

}  // namespace
}  // namespace vyr::api
