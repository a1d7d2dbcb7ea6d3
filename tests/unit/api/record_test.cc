// Decoding replies into API records and encoding them again, by the presence of members.

#include "vyr/api/record.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>
#include <vector>

#include "support/result.h"
#include "vyr/api/json.h"
#include "vyr/api/member.h"
#include "vyr/api/record_decode.h"
#include "vyr/api/types.h"
#include "vyr/output/json.h"

namespace vyr::api {
namespace {

// Decodes text as T. A failure is recorded as a test failure without stopping the test, and a
// default T is returned, so the checks that follow still run against zero values.
template <class T>
T decode(std::string_view text) {
  base::Result<T> r = DecodeJSON<T>(text);
  EXPECT_OK(r);
  return r.ok() ? std::move(*r) : T{};
}

// Encodes v through the output encoder. A failure is recorded, and the empty string is returned,
// so any substring check that follows also fails.
template <class T>
std::string encode(const T& v) {
  base::Result<std::string> r = output::EncodeJSON(v);
  EXPECT_OK(r);
  return r.ok() ? *r : std::string();
}

// Decodes text as T and encodes the record again.
template <class T>
std::string roundTrip(std::string_view text) {
  // When the decode fails, this encodes the default record, so the failure shows up twice: once
  // from decode and once as a mismatched text.
  return encode(decode<T>(text));
}

// Decodes a server that mixes missing, null, empty and present members, and checks the exact text
// written back. Keys come out sorted, and missing members are written at their zero values or as
// null.
TEST(RecordTest, ServerWithMembersMissingNullEmptyAndPresent) {
  // The input uses "Volumes" in another case, carries unknown members at the top and inside
  // public_net, and gives a time with a +00:00 offset.
  std::string got = roundTrip<Server>(R"({
    "id": 1, "name": "web", "created": "2024-01-02T03:04:05+00:00",
    "image": null, "labels": {}, "Volumes": [1, 2],
    "private_net": [{"network": 4}], "primary_network": 4,
    "public_net": {"ipv4": null, "unknown": {"deep": [1]}},
    "server_type": {"memory": 0.5, "prices": []},
    "status": "brand-new", "EXTRA": 1})");
  // Shows the result of that input. "Volumes" was read into volumes; "EXTRA" and public_net's
  // "unknown" were dropped; the time was written with Z; the unknown status text "brand-new" was
  // kept. Location and protection were absent from the input and come out as records of zero
  // values.
  EXPECT_EQ(got,
            R"({"created":"2024-01-02T03:04:05Z","floating_ips":null,"id":1,"image":null,)"
            R"("labels":{},"location":{"city":"","country":"","description":"","id":0,"name":"",)"
            R"("network_zone":"","status":""},"locked":false,"name":"web","primary_disk_size":0,)"
            R"("primary_network":4,"private_net":[{"ip":null,"network":4}],)"
            R"("protection":{"delete":false},)"
            R"("public_net":{"elastic_ip":null,"ipv4":null,"ipv6":null},"rescue_enabled":false,)"
            R"("server_type":{"cores":0,"cpu_type":"","deprecated":false,"description":"",)"
            R"("disk":0,"id":0,"included_traffic":0,"memory":0.5,"name":"","prices":[]},)"
            R"("status":"brand-new","volumes":[1,2]})");
}

// Optional members are written once they are given, even at their zero value, and are left out
// when the reply lacks them.
TEST(RecordTest, OptionalMembersAreLeftOutOnlyWhileUnset) {
  struct tc {
    std::string name;
    std::string in;
    std::string want;
  };
  // Each want is checked as a substring. In the first case, the zero values "" and 0 must still
  // appear. In the second, sorted order would put dns_ptr between blocked and id, so a match
  // proves dns_ptr was left out.
  std::vector<tc> tcs = {
      {"server optional members set", R"({"backup_window":"","network_blocked":false,
        "placement_group":0,"image":{"id":3,"name":null,"type":"app"}})",
       R"("backup_window":"")"},
      {"address without dns_ptr", R"({"public_net":{"ipv4":{"id":1,"ip":"192.0.2.1"}}})",
       R"("ipv4":{"blocked":false,"id":1,"ip":"192.0.2.1"})"},
      {"address with dns_ptr", R"({"public_net":{"ipv4":{"id":1,"dns_ptr":"h.example"}}})",
       R"("ipv4":{"blocked":false,"dns_ptr":"h.example","id":1,"ip":null})"},
  };
  // Each case decodes a server and searches its encoding for the wanted fragment.
  for (const tc& t : tcs) {
    SCOPED_TRACE(t.name);
    std::string got = roundTrip<Server>(t.in);
    EXPECT_NE(got.find(t.want), std::string::npos) << got;
  }
  // The three optional members were given at zero values. The match includes a trailing comma,
  // which shows network_blocked and placement_group are written next to each other in sorted
  // order.
  std::string s = roundTrip<Server>(R"({"backup_window":"","network_blocked":false,
      "placement_group":0})");
  EXPECT_NE(s.find(R"("network_blocked":false,"placement_group":0,)"), std::string::npos) << s;
  // With nothing given, every optional member is absent. Nullable members such as primary_network,
  // and unset maps such as labels, are still written, as null.
  s = roundTrip<Server>("{}");
  EXPECT_EQ(s.find("backup_window"), std::string::npos);
  EXPECT_EQ(s.find("network_blocked"), std::string::npos);
  EXPECT_EQ(s.find("placement_group"), std::string::npos);
  EXPECT_NE(s.find(R"("primary_network":null)"), std::string::npos);
  EXPECT_NE(s.find(R"("labels":null)"), std::string::npos);
}

// image_size is a single-precision member, so 0.3333333333 is written back as its float form. The
// null name stays null, and the missing created time is written as the zero time.
TEST(RecordTest, Image) {
  EXPECT_EQ(roundTrip<Image>(R"({"id":4,"name":null,"type":"custom","status":"whatever",
      "image_size":0.3333333333,"locations":["lok3"]})"),
            R"({"architecture":"","created":"0001-01-01T00:00:00Z","description":"",)"
            R"("disk_size":0,"id":4,"image_size":0.33333334,"labels":null,)"
            R"("locations":["lok3"],"name":null,"os_flavor":"","status":"whatever",)"
            R"("type":"custom"})");
  // This second image sets the optional members left out above: created_from at zero, deprecated,
  // os_version and protection.
  Image img = decode<Image>(R"({"image_size":0.1,"created_from":0,"deprecated":
      "2025-01-01T00:00:00.500Z","os_version":"12","protection":{"delete":true}})");
  ASSERT_TRUE(img.image_size.has_value());
  // The decoded value equals the float nearest 0.1, not the double.
  EXPECT_EQ(*img.image_size, 0.1f);
  std::string got = encode(img);
  // The fraction .500 is written as .5: trailing zeros are dropped from the seconds, while the
  // given Z stays.
  EXPECT_NE(got.find(R"("created_from":0,"deprecated":"2025-01-01T00:00:00.5Z")"),
            std::string::npos)
      << got;
  // The float 0.1f is written as 0.1, its shortest single-precision form, not as its longer double
  // expansion.
  EXPECT_NE(got.find(R"("image_size":0.1,)"), std::string::npos) << got;
  EXPECT_NE(got.find(R"("os_version":"12","protection":{"delete":true})"), std::string::npos)
      << got;
}

// Round-trips ServerType's memory member for several number spellings and checks the printed
// float.
TEST(RecordTest, Float32MembersPrintTheirShortestSinglePrecisionForm) {
  struct tc {
    std::string in;
    std::string want;
  };
  // 1e3 is printed as 1000. 16777217 lies beyond 2^24, where a float cannot hold every integer, so
  // it reads as the neighbouring 16777216.
  for (const tc& t : std::vector<tc>{{"0.5", "0.5"},
                                     {"4", "4"},
                                     {"0.1", "0.1"},
                                     {"0.3333333333", "0.33333334"},
                                     {"1e3", "1000"},
                                     {"16777217", "16777216"}}) {
    SCOPED_TRACE(t.in);
    std::string got = roundTrip<ServerType>(R"({"memory":)" + t.in + "}");
    // The match ends with a comma because memory is followed in sorted order by other ServerType
    // keys, such as name.
    EXPECT_NE(got.find(R"("memory":)" + t.want + ","), std::string::npos) << got;
  }
}

// Action's error and finished are left out when missing. started is written at the zero time, and
// missing resources are written as null.
TEST(RecordTest, ActionWithoutOptionalMembersAndTimes) {
  EXPECT_EQ(roundTrip<Action>(R"({"id":7,"command":"start_server","status":"running",
      "progress":50,"resources":[{"id":42,"type":"server"}]})"),
            R"({"command":"start_server","id":7,"progress":50,)"
            R"("resources":[{"id":42,"type":"server"}],"started":"0001-01-01T00:00:00Z",)"
            R"("status":"running"})");
  // An offset of -00:00 is written as Z. A +02:00 offset is kept as given, and the fraction .120
  // becomes .12.
  Action a = decode<Action>(R"({"status":"error","error":{"code":"x","message":"y"},
      "started":"2024-06-01T12:00:00.000-00:00","finished":"2024-06-01T14:30:00.120+02:00"})");
  // A known status text maps to its named constant.
  EXPECT_EQ(a.status, ActionStatus::kError);
  EXPECT_EQ(encode(a),
            R"({"command":"","error":{"code":"x","message":"y"},)"
            R"("finished":"2024-06-01T14:30:00.12+02:00","id":0,"progress":0,"resources":null,)"
            R"("started":"2024-06-01T12:00:00Z","status":"error"})");
}

// An enumeration holds text the code has no constant for. str() gives that text back, and it
// compares unequal to the known constants.
TEST(RecordTest, EnumerationsKeepUnknownText) {
  Action a = decode<Action>(R"({"status":"paused_by_provider"})");
  EXPECT_EQ(a.status.str(), "paused_by_provider");
  EXPECT_FALSE(a.status == ActionStatus::kRunning);
  // Unknown direction and protocol texts inside firewall rules survive decoding and are encoded
  // back unchanged.
  Firewall f = decode<Firewall>(R"({"applied_to":[{"type":"network"}],
      "rules":[{"direction":"sideways","protocol":"sctp","port":"80-90"}]})");
  EXPECT_EQ(encode(f),
            R"({"applied_to":[{"type":"network"}],"created":"0001-01-01T00:00:00Z","id":0,)"
            R"("labels":null,"name":"","rules":[{"direction":"sideways","port":"80-90",)"
            R"("protocol":"sctp"}]})");
}

// Nullable members that are given as null, or that are missing, are written as null rather than
// left out. Missing nested records such as protection, public_net and price_monthly are written
// with zero values.
TEST(RecordTest, NullableMembersAreWrittenAsNull) {
  // server and linux_device were given as null and come back as null; labels was missing and is
  // also written as null.
  EXPECT_EQ(roundTrip<Volume>(R"({"id":3,"server":null,"linux_device":null})"),
            R"({"created":"0001-01-01T00:00:00Z","id":3,"labels":null,"linux_device":null,)"
            R"("location":"","name":"","protection":{"delete":false},"server":null,"size":0,)"
            R"("status":""})");
  // Only network is given. public_net's ipv4 and ipv6 were never given and are written as null.
  EXPECT_EQ(roundTrip<LoadBalancer>(R"({"network":7})"),
            R"({"algorithm":"","created":"0001-01-01T00:00:00Z","id":0,"labels":null,)"
            R"("load_balancer_type":"","location":"","name":"","network":7,)"
            R"("protection":{"delete":false},"public_net":{"ipv4":null,"ipv6":null},)"
            R"("services":null,"status":"","targets":null})");
  // NetworkServer with both members given: the output equals the input.
  EXPECT_EQ(roundTrip<NetworkServer>(R"({"ip":null,"server":5})"), R"({"ip":null,"server":5})");
  // StackPlanItem with only resource_id given as null; changes was missing and is written as null.
  EXPECT_EQ(roundTrip<StackPlanItem>(R"({"resource_id":null})"),
            R"({"action":"","base_key":"","changes":null,"key":"","name":"",)"
            R"("price_monthly":{"currency":"","gross":"","net":""},"resource_id":null,)"
            R"("type":""})");
}

// Lists and maps tell apart unset or null (written null) from present-but-empty (written [] or
// {}).
TEST(RecordTest, ListsAndMapsHaveThreeStates) {
  struct tc {
    std::string in;
    std::string want;
  };
  // A missing member and an explicit null both end up null. An empty list or object stays empty
  // but present.
  for (const tc& t : std::vector<tc>{{R"({})", R"("rules":null)"},
                                     {R"({"rules":null})", R"("rules":null)"},
                                     {R"({"rules":[]})", R"("rules":[])"},
                                     {R"({"labels":{}})", R"("labels":{})"},
                                     {R"({"labels":null})", R"("labels":null)"}}) {
    SCOPED_TRACE(t.in);
    std::string got = roundTrip<Firewall>(t.in);
    EXPECT_NE(got.find(t.want), std::string::npos) << got;
  }

  // A default request body holds an unset list, which is written as null.
  SetFirewallRulesJSONRequestBody b;
  EXPECT_EQ(encode(b), R"({"rules":null})");
  // Empty() gives a present list with no elements.
  b.rules = List<FirewallRule>::Empty();
  EXPECT_EQ(encode(b), R"({"rules":[]})");
  // Emptying a present list with clear keeps it present, so it is still written as [] and not
  // null.
  b.rules.push_back(FirewallRule{});
  b.rules.clear();
  EXPECT_EQ(encode(b), R"({"rules":[]})");

  // This body's labels are left out entirely while unset, unlike rules above, which is written as
  // null.
  UpdateVolumeJSONRequestBody u;
  EXPECT_EQ(encode(u), "{}");
  // Keys inserted as b then a are written sorted.
  u.labels["b"] = "2";
  u.labels["a"] = "1";
  EXPECT_EQ(encode(u), R"({"labels":{"a":"1","b":"2"}})");
  // Erasing every label from a map that was never marked present returns it to unset, so the
  // member is left out again.
  u.labels.erase("a");
  u.labels.erase("b");
  EXPECT_EQ(encode(u), "{}");
  // MarkPresent makes an empty map present, written as {}.
  u.labels.MarkPresent();
  EXPECT_EQ(encode(u), R"({"labels":{}})");
  // After SetNull, labels is left out of the output. A default ProtectionUpdate has no members set
  // and is written as {}.
  u.labels.SetNull();
  u.protection = ProtectionUpdate{};
  EXPECT_EQ(encode(u), R"({"protection":{}})");

  // Read, change, write back: a decoded map whose labels were all removed is sent as {}.
  UpdateFirewallJSONRequestBody f;
  // A decoded map is present. It iterates in key order, so "a" comes first though "z" came first
  // in the text.
  f.labels = decode<Firewall>(R"({"labels":{"z":"1","a":"2"}})").labels;
  EXPECT_EQ(f.labels.begin()->first, "a");
  f.labels.erase("a");
  f.labels.erase("z");
  EXPECT_EQ(encode(f), R"({"labels":{}})");
}

// An optional action that is missing and one given as null both decode to no value.
TEST(RecordTest, ReplyPayloadsWithAnOptionalAction) {
  for (std::string in : {R"({"volume":{"id":1}})", R"({"action":null,"volume":{"id":1}})"}) {
    SCOPED_TRACE(in);
    CreateVolumePayload p = decode<CreateVolumePayload>(in);
    EXPECT_FALSE(p.action.has_value());
    EXPECT_EQ(p.volume.id, 1);
  }
  // A required action that is missing is an action of zero values.
  DeleteNetworkPayload d = decode<DeleteNetworkPayload>("{}");
  // The missing action decodes as a zero record: its id is 0 and its resources list is unset.
  EXPECT_EQ(d.action.id, 0);
  EXPECT_TRUE(d.action.resources.IsNull());
  // A null plan gives no value, while the stack beside it is still read.
  DeleteStackPayload s = decode<DeleteStackPayload>(R"({"plan":null,"stack":{"id":2}})");
  EXPECT_FALSE(s.plan.has_value());
  EXPECT_EQ(s.stack.id, 2);
}

// An exact key wins wherever it comes, and a later exact duplicate replaces an earlier one.
// Otherwise a key matches without regard to case. A key with other characters, such as i_d,
// matches nothing.
TEST(RecordTest, MembersMatchExactlyElseWithoutRegardToCase) {
  struct tc {
    std::string in;
    int64_t id;
  };
  for (const tc& t : std::vector<tc>{{R"({"ID":5})", 5},
                                     {R"({"Id":6,"unknown":1})", 6},
                                     {R"({"id":1,"ID":2})", 1},
                                     {R"({"ID":2,"id":1})", 1},
                                     {R"({"id":1,"id":3})", 3},
                                     {R"({"i_d":1})", 0}}) {
    SCOPED_TRACE(t.in);
    EXPECT_EQ(decode<SshKey>(t.in).id, t.id);
  }
  // The whole key matches regardless of case, underscore included.
  EXPECT_EQ(decode<SshKey>(R"({"PUBLIC_KEY":"k"})").public_key, "k");
  // A hyphen does not match an underscore, so public_key stays empty.
  EXPECT_EQ(decode<SshKey>(R"({"public-key":"k"})").public_key, "");
}

// Keys that differ only in letter case: the exact key wherever it comes, else the one that
// came last in the text (not the last in byte order), at every depth; map keys stay apart.
TEST(RecordTest, KeysInOtherLetterCasesTakeTheLastOneUnlessOneIsExact) {
  // A case pairs a record's text with the name it should decode to.
  struct tc {
    std::string in;
    std::string name;
  };
  const std::vector<tc> keys = {
      {R"({"Name":"A","NAME":"B"})", "B"},
      {R"({"NAME":"B","Name":"A"})", "A"},
      {R"({"nAME":"A","Name":"B","NAME":"C"})", "C"},
      {R"({"NAME":"C","nAME":"A","Name":"B"})", "B"},
      {R"({"Name":"A","NAME":"B","Name":"C"})", "C"},
      {R"({"Name":"A","NAME":"B","Name":"C","NAME":"D"})", "D"},
      {R"({"name":"X","NAME":"B"})", "X"},
      {R"({"NAME":"B","name":"X"})", "X"},
      {R"({"Name":"A","name":"X","NAME":"B"})", "X"},
      {R"({"N\u0061me":"A","NAME":"B"})", "B"},
      {R"({"NAME":"B","N\u0061me":"A"})", "A"},
      {R"({"id":1,"labels":{"Env":"x"},"NAME":"B","Name":"A","zz":{"Name":1,"NAME":2}})", "A"},
  };
  // Each text is checked as a top-level SshKey, as a server's image, and as list elements.
  for (const tc& t : keys) {
    SCOPED_TRACE(t.in);
    EXPECT_EQ(decode<SshKey>(t.in).name, t.name);
    // The same in a record inside a record, and in each element of a list of records.
    EXPECT_EQ(decode<Server>(R"({"image":)" + t.in + "}").image->name, t.name);
    // Between two such elements sits one without a name. It must read as empty, so a choice made
    // in one element does not carry into the next.
    ListServersPayload list =
        decode<ListServersPayload>(R"({"servers":[)" + t.in + R"(,{"id":1},)" + t.in + "]}");
    ASSERT_EQ(list.servers.size(), 3u);
    EXPECT_EQ(list.servers[0].name, t.name);
    EXPECT_EQ(list.servers[1].name, "");
    EXPECT_EQ(list.servers[2].name, t.name);
  }
  // A record given twice: the second is read, with its own order of keys.
  EXPECT_EQ(decode<Server>(R"({"image":{"Name":"A","NAME":"B"},"image":{"NAME":"C","Name":"D"}})")
                .image->name,
            "D");
  // Swapping the two image records shows that the choice is made inside the record read last, by
  // its own key order.
  EXPECT_EQ(decode<Server>(R"({"image":{"NAME":"C","Name":"D"},"image":{"Name":"A","NAME":"B"}})")
                .image->name,
            "B");
  // Map keys are kept as they are written, each with its own value.
  Server m = decode<Server>(R"({"labels":{"ENV":"2","Env":"1","env":"0"}})");
  // Map keys that differ only in case are three separate entries.
  EXPECT_EQ(m.labels.size(), 3u);
  EXPECT_EQ(m.labels["ENV"], "2");
  EXPECT_EQ(m.labels["Env"], "1");
  // Whether a reply gives a member reads its keys alike.
  EXPECT_TRUE(MemberGiven(R"({"Plan":null,"PLAN":{"items":[]}})", {"plan", "items"}));
  // With Plan null given first, the later PLAN with items wins. With the order reversed, the later
  // null Plan wins, so items is not given.
  EXPECT_FALSE(MemberGiven(R"({"PLAN":{"items":[]},"Plan":null})", {"plan", "items"}));
}

// A member no record declares is read over whatever it holds: an escaped surrogate that is
// not half of a pair, a number beyond the range of a double, at any depth, also as a key. In
// a member that is read, such a number fails as it always did; the surrogate reads as U+FFFD.
TEST(RecordTest, UndeclaredMembersAreReadOverWhateverTheyHold) {
  // The UTF-8 bytes of the replacement character U+FFFD, used in the expected texts below.
  const std::string fffd = "\xef\xbf\xbd";
  struct tc {
    std::string what;
    std::string in;  // a server's members after "id":1
  };
  // Each case is spliced between "id":1 and "name":"web". A member read correctly after the case
  // shows the scanner resumed at the right place.
  const std::vector<tc> skipped = {
      {"a lone high surrogate", R"("x":"\ud800")"},
      {"a lone low surrogate", R"("x":"a\udc00b")"},
      {"a high surrogate before another escape", R"("x":"\ud800\u0041\ud800\ud83d\ude00")"},
      {"a surrogate key", R"("\udbff":1)"},
      {"a number beyond a double", R"("x":1e400)"},
      {"a negative one", R"("x":-1e400)"},
      {"one of many digits", R"("x":)" + std::string(400, '9')},
      {"deep in an unknown member", R"("x":{"y":[1,{"z":[1e400,"\ud800"]}],"w":-1E+999})"},
      {"in a record inside the server", R"("image":{"name":"n","x":1e400,"y":"\udfff"})"},
      {"in the elements of a list", R"("private_net":[{"x":1e400,"network":4},{"y":"\ud800"}])"},
      {"next to a number as small as can be", R"("x":[1e-400,1e400],"y":"\\ud800")"},
  };
  // Each case is decoded as a lone server and again as the middle element of a list reply. In the
  // list form, meta also holds an undeclared overflowing number.
  for (const tc& t : skipped) {
    SCOPED_TRACE(t.what);
    base::Result<Server> s = DecodeJSON<Server>(R"({"id":1,)" + t.in + R"(,"name":"web"})");
    ASSERT_OK(s);
    EXPECT_EQ(s->id, 1);
    EXPECT_EQ(s->name, "web");
    // And in a list reply, before and after other servers.
    base::Result<ListServersPayload> list = DecodeJSON<ListServersPayload>(
        R"({"servers":[{"id":0},{"id":1,)" + t.in + R"(},{"id":2}],"meta":{"x":1e400}})");
    // Three elements, with the last one's id read, show the elements after the odd one were still
    // reached.
    ASSERT_OK(list);
    ASSERT_EQ(list->servers.size(), 3u);
    EXPECT_EQ(list->servers[2].id, 2);
  }
  // Only numbers are read so: not texts that look like one, nor numbers JSON does not write.
  EXPECT_EQ(decode<SshKey>(R"({"1e400":1e400,"name":"1e400","x":"\"1e400"})").name, "1e400");
  // Numbers that break JSON number syntax are refused even in an undeclared member, as is text
  // missing its closing brace.
  for (const char* bad : {R"({"x":1.e400})", R"({"x":+1e400})", R"({"x":01e400})",
                          R"({"x":1e400e1})", R"({"x":--1e400})", R"({"x":1e400)"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(DecodeJSON<Server>(bad).ok());
  }
  // Unknown members inside list elements are passed over, while the declared members beside them
  // are still read.
  base::Result<Server> nested =
      DecodeJSON<Server>(R"({"private_net":[{"x":1e400,"network":4},{"y":"\ud800","ip":"a"}]})");
  ASSERT_OK(nested);
  EXPECT_EQ(nested->private_net[0].network, 4);
  EXPECT_EQ(nested->private_net[1].ip, "a");

  // The overflow message quotes the number exactly as written.
  const std::string overflow = "json: number overflow parsing '1e400'";
  struct fails {
    std::string what;
    std::function<base::Error()> decode;
    std::string msg;
  };
  // A declared member of any kind fails with the overflow message, even where its kind would be
  // wrong anyway, as for name. "ID" is read because it matches id without regard to case. In the
  // last case, the overflow is reported though a lone surrogate and a trailing comma follow.
  const std::vector<fails> read = {
      {"an integer", [] { return DecodeJSON<Server>(R"({"id":1e400})").error(); }, overflow},
      {"a float", [] { return DecodeJSON<ServerType>(R"({"memory":1e400})").error(); }, overflow},
      {"a text", [] { return DecodeJSON<Server>(R"({"name":1e400})").error(); }, overflow},
      {"a record", [] { return DecodeJSON<Server>(R"({"image":1e400})").error(); }, overflow},
      {"an element", [] { return DecodeJSON<Server>(R"({"volumes":[1,1e400]})").error(); },
       overflow},
      {"a label", [] { return DecodeJSON<Server>(R"({"labels":{"a":1e400}})").error(); }, overflow},
      {"deep in a free-form value",
       [] { return DecodeJSON<Stack>(R"({"spec":{"a":[{"b":-1e400}]}})").error(); },
       "json: number overflow parsing '-1e400'"},
      {"a free-form value", [] { return DecodeJSON<Stack>(R"({"spec":1e400})").error(); },
       overflow},
      {"the whole reply", [] { return DecodeJSON<Server>("1e400").error(); }, overflow},
      {"a key in another case", [] { return DecodeJSON<Server>(R"({"ID":1e400})").error(); },
       overflow},
      // Text that fails for another reason after it: the first failure of the text is told.
      {"a syntax error after it",
       [] { return DecodeJSON<Server>(R"({"x":1e400,"y":"\ud800",})").error(); }, overflow},
  };
  // EXPECT_ERROR compares each error with its expected message.
  for (const fails& t : read) {
    SCOPED_TRACE(t.what);
    EXPECT_ERROR(t.decode(), t.msg);
  }

  struct text {
    std::string in;
    std::string want;
  };
  const std::vector<text> texts = {
      {R"("a\ud800b")", "a" + fffd + "b"},
      {R"("\udc00")", fffd},
      {R"("\ud800\u0041")", fffd + "A"},
      {R"("\ud800\ud800\udc00")", fffd + "\xf0\x90\x80\x80"},
      {R"("\udbff\udfff")", "\xf4\x8f\xbf\xbf"},
      {R"("\\ud800")", "\\ud800"},
      {"\"\\ud800\xff\"", fffd + fffd},
  };
  // Each text is checked as a declared string, as both key and value of a label, and as an element
  // inside a free-form value.
  for (const text& t : texts) {
    SCOPED_TRACE(t.in);
    EXPECT_EQ(decode<SshKey>(R"({"name":)" + t.in + "}").name, t.want);
    Server s = decode<Server>(R"({"labels":{)" + t.in + ":" + t.in + "}}");
    ASSERT_EQ(s.labels.size(), 1u);
    EXPECT_EQ(s.labels[t.want], t.want);
    Stack st = decode<Stack>(R"({"spec":{"a":[)" + t.in + "]}}");
    EXPECT_EQ((*st.spec)["a"][0], t.want);
  }
}

// Free-form values hold every number as a float, including small integers and ones past 64 bits.
// On encoding, their object keys are sorted at every depth.
TEST(RecordTest, FreeFormValuesHoldDoublesAndSortedKeys) {
  Stack s = decode<Stack>(R"({"spec":{"resources":[{"b":2,"a":{"y":1,"x":-3}}],"n":2,
      "big":12345678901234567890,"t":"x","f":false,"z":null}})");
  ASSERT_TRUE(s.spec->is_object());
  EXPECT_TRUE((*s.spec)["n"].is_number_float());
  EXPECT_TRUE((*s.spec)["big"].is_number_float());
  EXPECT_TRUE((*s.spec)["resources"][0]["a"]["x"].is_number_float());
  std::string got = encode(s);
  // "big" sorts first among spec's keys. Its printed digits are not checked.
  EXPECT_NE(got.find(R"("spec":{"big":)"), std::string::npos) << got;
  EXPECT_NE(got.find(R"("f":false,"n":2,"resources":[{"a":{"x":-3,"y":1},"b":2}],"t":"x",)"
                     R"("z":null},"status")"),
            std::string::npos)
      << got;
  // A missing free-form value is written as null.
  EXPECT_NE(got.find(R"("applied_spec":null)"), std::string::npos) << got;
  EXPECT_NE(roundTrip<Stack>("{}").find(R"("spec":null)"), std::string::npos);

  // An error's missing details are unset and left out when encoded.
  Error e = decode<ErrorResponse>(R"({"error":{"code":"c","message":"m"}})").error;
  EXPECT_TRUE(e.details.IsNull());
  EXPECT_EQ(encode(e), R"({"code":"c","message":"m"})");
  // Given details are kept and the unknown "more" is dropped. The missing message is written as an
  // empty text.
  e = decode<ErrorResponse>(R"({"error":{"code":"c","details":{"errors":[1]},"more":1}})").error;
  EXPECT_EQ(encode(e), R"({"code":"c","details":{"errors":[1]},"message":""})");
}

// Metric samples of any length, mixing texts and numbers, are kept as given.
TEST(RecordTest, MetricsSamplesKeepTheirStructure) {
  Metrics m = decode<Metrics>(R"({"step":60,"time_series":{
      "b":{"values":[[1700000000,"0.25"],[1700000060,0.5,"x"],[1],[]]},
      "a":{"values":[]}}})");
  ASSERT_EQ(m.time_series.size(), 2u);
  // values is taken from the series keyed "b", which has four samples of differing lengths.
  const auto& values = m.time_series["b"].values;
  ASSERT_EQ(values.size(), 4u);
  // A sample's text element stays a string and is not converted to a number.
  EXPECT_EQ(*values[0][1], "0.25");
  EXPECT_TRUE(values[1][1]->is_number_float());
  // Series keys are written sorted, with "a" before "b". The missing start and end times are
  // written at the zero time.
  EXPECT_EQ(encode(m), R"({"end":"0001-01-01T00:00:00Z","start":"0001-01-01T00:00:00Z",)"
                       R"("step":60,"time_series":{"a":{"values":[]},)"
                       R"("b":{"values":[[1700000000,"0.25"],[1700000060,0.5,"x"],[1],[]]}}})");
}

// Each invalid byte becomes one U+FFFD: the stray 0xff, and the 0xc3 lead byte cut short by the
// closing quote.
TEST(RecordTest, TextsNotValidUTF8DecodeWithReplacementCharacters) {
  SshKey k = decode<SshKey>(
      "{\"name\":\"a\xff"
      "b\xc3\"}");
  EXPECT_EQ(k.name,
            "a\xef\xbf\xbd"
            "b\xef\xbf\xbd");
  // Escapes decode to their UTF-8 bytes, and U+2028 is kept as a character.
  EXPECT_EQ(decode<SshKey>(R"({"name":"caf\u00e9 \u2028"})").name, "caf\xc3\xa9 \xe2\x80\xa8");
}

// Each case must fail to decode. Where a message is given, it names the path of the member that
// failed.
TEST(RecordTest, DecodeFailures) {
  struct tc {
    std::string name;
    std::function<base::Error(std::string_view)> decode;
    std::string in;
    std::string msg;  // empty: any message
  };
  // Builds a function that decodes text as the type carried by the tag and returns the error.
  // std::type_identity passes that type into the generic lambda.
  auto as = [](auto tag) {
    return [](std::string_view text) {
      return DecodeJSON<typename decltype(tag)::type>(text).error();
    };
  };
  auto action = as(std::type_identity<Action>{});
  auto server = as(std::type_identity<Server>{});
  // The paths in the messages are formed like private_net[1].network for a list element and
  // labels.a for a map value. The whole record is named "value".
  std::vector<tc> tcs = {
      {"empty body", action, "", ""},
      {"only blanks", action, "  \n", ""},
      {"text after the value", action, R"({"id":1} x)", ""},
      {"two values", action, R"({} {})", ""},
      {"text for an integer", action, R"({"id":"1"})",
       "json: cannot decode id: expected an integer, got string"},
      {"fraction for an integer", action, R"({"id":1.5})",
       "json: cannot decode id: number 1.5 is not an integer"},
      {"exponent for an integer", action, R"({"progress":1e2})", ""},
      {"integer out of range", action, R"({"id":9223372036854775808})", ""},
      {"boolean for an integer", action, R"({"progress":true})", ""},
      {"number for a text", action, R"({"command":5})",
       "json: cannot decode command: expected a string, got number"},
      {"number for an enumeration", action, R"({"status":1})", ""},
      {"time that is not RFC 3339", action, R"({"started":"yesterday"})", ""},
      {"time without an offset", action, R"({"started":"2024-01-01T00:00:00"})", ""},
      {"object for a list", action, R"({"resources":{}})", ""},
      {"array for a record", action, R"({"error":[]})", ""},
      {"array for the whole record", action, R"([])",
       "json: cannot decode value: expected an object, got array"},
      {"nested element", server, R"({"private_net":[{"network":4},{"network":"x"}]})",
       "json: cannot decode private_net[1].network: expected an integer, got string"},
      {"map value", server, R"({"labels":{"a":1}})",
       "json: cannot decode labels.a: expected a string, got number"},
      {"text for a float", as(std::type_identity<ServerType>{}), R"({"memory":"big"})", ""},
      {"float out of range", as(std::type_identity<ServerType>{}), R"({"memory":1e300})", ""},
      {"document that is not an object", as(std::type_identity<Stack>{}), R"({"spec":[1]})",
       "json: cannot decode spec: expected an object, got array"},
      {"sample that is not an array", as(std::type_identity<TimeSeries>{}), R"({"values":[1]})",
       ""},
  };
  for (const tc& t : tcs) {
    SCOPED_TRACE(t.name);
    base::Error err = t.decode(t.in);
    // A decode that succeeds yields an error that converts to false, and the test then fails here.
    ASSERT_TRUE(err) << "decoded without error";
    if (!t.msg.empty()) {
      EXPECT_EQ(err.Message(), t.msg);
    }
  }
  // The int64 limits decode, while 9223372036854775808, one past the maximum, is refused above.
  EXPECT_EQ(decode<Action>(R"({"id":-9223372036854775808})").id, INT64_MIN);
  EXPECT_EQ(decode<Action>(R"({"id":9223372036854775807})").id, INT64_MAX);
  // Whitespace around the value is allowed, and a whole reply of null decodes to a zero record.
  EXPECT_EQ(decode<Action>(" \n{\"id\":2}\t").id, 2);
  EXPECT_EQ(decode<Action>("null").id, 0);

  // Nesting 20000 arrays deep inside a free-form value is refused, while 500 levels decode.
  std::string deep = R"({"spec":{"a":)" + std::string(20000, '[') + std::string(20000, ']') + "}}";
  EXPECT_FALSE(DecodeJSON<Stack>(deep).ok());
  std::string fine = R"({"spec":{"a":)" + std::string(500, '[') + std::string(500, ']') + "}}";
  EXPECT_OK(DecodeJSON<Stack>(fine));
  // Brackets and braces inside a string do not count as nesting.
  EXPECT_EQ(decode<SshKey>(R"({"name":"[[[\"{{{"})").name, "[[[\"{{{");
}

// A document the user supplies: every member a record of it does not declare is refused at
// its path, keys matching as decoding matches them, before a wrong kind is named.
TEST(RecordTest, StrictDecodeRefusesUndeclaredMembersAtEveryDepth) {
  // Parses the text, then checks it strictly into a fresh record of the tag's type. A parse
  // failure is recorded by EXPECT_OK.
  auto strict = [](auto tag, std::string_view text) {
    typename decltype(tag)::type out;
    base::Result<nlohmann::json> j = ParseJSON(text);
    EXPECT_OK(j);
    return j.ok() ? DecodeStrict(*j, out) : base::Error();
  };
  using Servers = List<Server>;
  using Services = std::type_identity<SetLoadBalancerServicesJSONRequestBody>;
  // msg is empty where the document must be accepted.
  struct tc {
    std::string name;
    std::function<base::Error()> decode;
    std::string msg;  // empty: accepted
  };
  // Paths start at the top-level record, named "value", or at a list element's index. The unknown
  // member in element 1 is reported although element 0 holds a wrong kind, which shows undeclared
  // members are checked before kinds. A wrong kind with no undeclared member inside it is reported
  // by decoding. Free-form values accept any members.
  std::vector<tc> tcs = {
      {"declared members in another case",
       [&] { return strict(std::type_identity<Action>{}, R"({"ID":1,"Status":"running"})"); }, ""},
      {"top level", [&] { return strict(std::type_identity<Action>{}, R"({"id":1,"idd":2})"); },
       R"(json: cannot decode value: unknown member "idd")"},
      {"element of a list",
       [&] { return strict(std::type_identity<Servers>{}, R"([{}, {"x":1}])"); },
       R"(json: cannot decode [1]: unknown member "x")"},
      {"record in a record",
       [&] { return strict(std::type_identity<Server>{}, R"({"public_net":{"ipv4":{"idd":1}}})"); },
       R"(json: cannot decode public_net.ipv4: unknown member "idd")"},
      {"record in a list in a body",
       [&] {
         // The path runs through a list element and two nested records of a request body.
         return strict(Services{}, R"({"services":[{"health_check":{"http":{"paht":"/"}}}]})");
       },
       R"(json: cannot decode services[0].health_check.http: unknown member "paht")"},
      {"before a wrong kind met earlier",
       [&] { return strict(std::type_identity<Servers>{}, R"([{"id":"x"}, {"x":1}])"); },
       R"(json: cannot decode [1]: unknown member "x")"},
      {"wrong kinds left to decoding",
       [&] { return strict(std::type_identity<Server>{}, R"({"public_net":[{"x":1}]})"); },
       "json: cannot decode public_net: expected an object, got array"},
      {"free-form values hold anything",
       [&] { return strict(std::type_identity<Stack>{}, R"({"spec":{"anything":{"at":"all"}}})"); },
       ""},
  };
  for (const tc& t : tcs) {
    SCOPED_TRACE(t.name);
    base::Error err = t.decode();
    if (t.msg.empty()) {
      EXPECT_FALSE(err) << err.Message();
    } else {
      ASSERT_TRUE(err);
      EXPECT_EQ(err.Message(), t.msg);
    }
  }
  // Decode, unlike DecodeStrict, ignores what is not declared.
  Action a;
  // Decode returns an error that converts to false on success. It reads id and passes over the
  // undeclared idd.
  EXPECT_FALSE(Decode(nlohmann::json::parse(R"({"id":3,"idd":2})"), a));
  EXPECT_EQ(a.id, 3);
}

// Records compare by their values, whatever the order of keys in the text they came from.
TEST(RecordTest, RecordsCompareByValue) {
  Server a = decode<Server>(R"({"id":1,"labels":{"a":"b"}})");
  Server b = decode<Server>(R"({"labels":{"a":"b"},"id":1})");
  EXPECT_EQ(a, b);
  // Clearing a present map makes it empty but keeps it present. It no longer equals the one
  // holding a label.
  b.labels.clear();
  EXPECT_FALSE(a == b);
  // An unset map and a present empty map are unequal.
  EXPECT_FALSE(Labels() == Labels::Empty());
}

TEST(RecordTest, ParameterRecordsAsQueries) {
  struct tc {
    std::string name;
    std::string got;
    std::string want;
  };
  // Required parameters are sent at their zero values: an empty type and zero times.
  GetServerMetricsParams zero;
  GetServerMetricsParams m;
  m.type = GetServerMetricsParamsType::kNetwork;
  // The time keeps its nanoseconds and its own offset, and colons are percent-encoded in the
  // query.
  m.start = *base::Time::Parse("2024-05-01T10:00:00.123456789-05:30");
  // A zero fraction is dropped and a +00:00 offset is written as Z.
  m.end = *base::Time::Parse("2024-05-01T10:00:00.000+00:00");
  ListServersParams unset;
  ListServersParams status;
  status.status = ServerStatus("running");
  // The space is encoded as +. In each query, members appear in declaration order, not sorted: the
  // image case gives type, location, name, label_selector.
  status.name = "my server";
  ListImagesParams img;
  img.label_selector = "a=b";
  img.name = "x";
  img.location = "lok3";
  // Unknown enumeration text is sent as given, with its space encoded.
  img.type = ListImagesParamsType("weird type");
  // The required location is sent even when empty, as "location=".
  GetStackTopologyParams topo;
  DeleteStackParams keep;
  // An optional boolean that is set is sent even when false.
  keep.keep_resources = false;
  std::vector<tc> tcs = {
      {"required members at their zero values", zero.Query(),
       "type=&start=0001-01-01T00%3A00%3A00Z&end=0001-01-01T00%3A00%3A00Z"},
      {"times in their own offset", m.Query(),
       "type=network&start=2024-05-01T10%3A00%3A00.123456789-05%3A30"
       "&end=2024-05-01T10%3A00%3A00Z"},
      {"nothing set", unset.Query(), ""},
      {"enumeration and blank", status.Query(), "name=my+server&status=running"},
      {"declared order", img.Query(), "type=weird+type&location=lok3&name=x&label_selector=a%3Db"},
      {"empty required text", topo.Query(), "location="},
      {"false is sent", keep.Query(), "keep_resources=false"},
  };
  for (const tc& t : tcs) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(t.got, t.want);
  }
}

// Request bodies write their required members and leave unset optional ones out.
TEST(RecordTest, BodiesWithOnlyRequiredMembers) {
  CreateServerJSONRequestBody s;
  s.name = "web";
  s.image = "img";
  s.location = "lok3";
  s.server_type = "cx11";
  EXPECT_EQ(encode(s), R"({"image":"img","location":"lok3","name":"web","server_type":"cx11"})");
  CreateStackJSONRequestBody st;
  // Required texts never set are written as empty texts.
  EXPECT_EQ(encode(st), R"({"location":"","name":""})");
  CreateFloatingIpJSONRequestBody f;
  f.name = "web";
  f.server = 42;
  // The enumeration constant is written as its text.
  f.type = CreateFloatingIpJSONBodyType::kIpv4;
  EXPECT_EQ(encode(f), R"({"name":"web","server":42,"type":"ipv4"})");
  FirewallRule r;
  r.direction = FirewallRuleDirection::kOut;
  r.protocol = FirewallRuleProtocol::kIcmp;
  // Only the two required members are written while description, ports and address lists are
  // unset.
  EXPECT_EQ(encode(r), R"({"direction":"out","protocol":"icmp"})");
  r.description = "d";
  // A given list is written with its elements, and an Empty() list is written as [].
  r.destination_ips = List<std::string>{"10.0.0.0/8"};
  r.port = "53";
  r.source_ips = List<std::string>::Empty();
  EXPECT_EQ(encode(r), R"({"description":"d","destination_ips":["10.0.0.0/8"],)"
                       R"("direction":"out","port":"53","protocol":"icmp","source_ips":[]})");
}

}  // namespace
}  // namespace vyr::api
