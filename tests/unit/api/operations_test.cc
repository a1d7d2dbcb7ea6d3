// Every API operation as the request it sends: method, URL, body bytes and Content-Type.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/result.h"
#include "vyr/api/client.h"
#include "vyr/base/io.h"

namespace vyr::api {
namespace {

using base::Context;
using base::Result;

constexpr std::string_view kBase = "https://api.test/v1";

// Records every request and answers 200 with an empty body.
class recordingDoer : public HttpRequestDoer {
 public:
  Result<HttpResponse> Do(const Context&, const HttpRequest& req) override {
    requests.push_back(req);
    HttpResponse resp;
    resp.status = 200;
    return resp;
  }
  std::vector<HttpRequest> requests;
};

// Plain function pointers: the cases are lambdas without captures.
using Call = Result<HttpResponse> (*)(Client&, const Context&);
using RawCall = Result<HttpResponse> (*)(Client&, const Context&, base::Reader&);

constexpr std::string_view json = "application/json";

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
  std::optional<std::string> body;
  RawCall raw;  // the raw-body twin of an operation with a JSON body
};

Labels labels(std::initializer_list<std::pair<const std::string, std::string>> items) {
  return Labels(std::map<std::string, std::string>(items));
}

std::vector<opCase> cases() {
  std::vector<opCase> v;
  // Actions.
  v.push_back({"ListActions",
               [](Client& c, const Context& ctx) {
                 ListActionsParams p;
                 p.status = ListActionsParamsStatus::kRunning;
                 p.resource_id = 7;
                 p.per_page = 50;
                 p.page = 2;
                 return c.ListActions(ctx, &p);
               },
               "GET", "/actions?page=2&per_page=50&status=running&resource_id=7"});
  v.push_back({"GetAction", [](Client& c, const Context& ctx) { return c.GetAction(ctx, 42); },
               "GET", "/actions/42"});
  // Catalog.
  v.push_back({"ListRegions",
               [](Client& c, const Context& ctx) {
                 ListRegionsParams p;
                 p.page = 1;
                 p.per_page = 50;
                 return c.ListRegions(ctx, &p);
               },
               "GET", "/regions?page=1&per_page=50"});
  v.push_back({"ListServerTypes",
               [](Client& c, const Context& ctx) {
                 ListServerTypesParams p;
                 p.per_page = 50;
                 return c.ListServerTypes(ctx, &p);
               },
               "GET", "/server_types?per_page=50"});
  v.push_back({"ListLoadBalancerTypes",
               [](Client& c, const Context& ctx) { return c.ListLoadBalancerTypes(ctx); }, "GET",
               "/load_balancer_types"});
  // Servers.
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
  v.push_back({"DeleteServer",
               [](Client& c, const Context& ctx) {
                 DeleteServerParams p;
                 p.delete_snapshots = false;
                 p.keep_backups = true;
                 return c.DeleteServer(ctx, 5, &p);
               },
               "DELETE", "/servers/5?keep_backups=true&delete_snapshots=false"});
  v.push_back({"GetServer", [](Client& c, const Context& ctx) { return c.GetServer(ctx, 42); },
               "GET", "/servers/42"});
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
  v.push_back({"ServerAttachToNetwork",
               [](Client& c, const Context& ctx) {
                 ServerAttachToNetworkJSONRequestBody b;
                 b.network = "backend";
                 b.ip = "10.0.0.2";
                 return c.ServerAttachToNetwork(ctx, 7, b);
               },
               "POST", "/servers/7/actions/attach_to_network",
               R"({"ip":"10.0.0.2","network":"backend"})",
               [](Client& c, const Context& ctx, base::Reader& r) {
                 return c.ServerAttachToNetworkWithBody(ctx, 7, json, r);
               }});
  v.push_back({"ServerChangeType",
               [](Client& c, const Context& ctx) {
                 ServerChangeTypeJSONRequestBody b;
                 b.server_type = "cx21";
                 return c.ServerChangeType(ctx, 7, b);
               },
               "POST", "/servers/7/actions/change_type",
               R"({"server_type":"cx21","upgrade_disk":false})",
               [](Client& c, const Context& ctx, base::Reader& r) {
                 return c.ServerChangeTypeWithBody(ctx, 7, json, r);
               }});
  v.push_back({"ServerCreateImage",
               [](Client& c, const Context& ctx) {
                 ServerCreateImageJSONRequestBody b;
                 b.description = "snap";
                 b.labels = labels({{"a", "1"}});
                 return c.ServerCreateImage(ctx, 7, b);
               },
               "POST", "/servers/7/actions/create_image",
               R"({"description":"snap","labels":{"a":"1"}})",
               [](Client& c, const Context& ctx, base::Reader& r) {
                 return c.ServerCreateImageWithBody(ctx, 7, json, r);
               }});
  v.push_back({"ServerDetachFromNetwork",
               [](Client& c, const Context& ctx) {
                 ServerDetachFromNetworkJSONRequestBody b;
                 b.network = "9";
                 return c.ServerDetachFromNetwork(ctx, 7, b);
               },
               "POST", "/servers/7/actions/detach_from_network", R"({"network":"9"})",
               [](Client& c, const Context& ctx, base::Reader& r) {
                 return c.ServerDetachFromNetworkWithBody(ctx, 7, json, r);
               }});
  v.push_back({"ServerDisableBackup",
               [](Client& c, const Context& ctx) { return c.ServerDisableBackup(ctx, 7); }, "POST",
               "/servers/7/actions/disable_backup"});
  v.push_back({"ServerDisableRescue",
               [](Client& c, const Context& ctx) { return c.ServerDisableRescue(ctx, 7); }, "POST",
               "/servers/7/actions/disable_rescue"});
  v.push_back({"ServerEnableBackup",
               [](Client& c, const Context& ctx) { return c.ServerEnableBackup(ctx, 7); }, "POST",
               "/servers/7/actions/enable_backup"});
  v.push_back({"ServerEnableRescue",
               [](Client& c, const Context& ctx) {
                 return c.ServerEnableRescue(ctx, 7, ServerEnableRescueJSONRequestBody{});
               },
               "POST", "/servers/7/actions/enable_rescue", "{}",
               [](Client& c, const Context& ctx, base::Reader& r) {
                 return c.ServerEnableRescueWithBody(ctx, 7, json, r);
               }});
  v.push_back({"ServerPoweroff",
               [](Client& c, const Context& ctx) { return c.ServerPoweroff(ctx, 7); }, "POST",
               "/servers/7/actions/poweroff"});
  v.push_back({"ServerPoweron",
               [](Client& c, const Context& ctx) { return c.ServerPoweron(ctx, 7); }, "POST",
               "/servers/7/actions/poweron"});
  v.push_back({"ServerReboot", [](Client& c, const Context& ctx) { return c.ServerReboot(ctx, 7); },
               "POST", "/servers/7/actions/reboot"});
  v.push_back({"ServerRebuild",
               [](Client& c, const Context& ctx) {
                 ServerRebuildJSONRequestBody b;
                 b.image = "debian-12";
                 return c.ServerRebuild(ctx, 7, b);
               },
               "POST", "/servers/7/actions/rebuild", R"({"image":"debian-12"})",
               [](Client& c, const Context& ctx, base::Reader& r) {
                 return c.ServerRebuildWithBody(ctx, 7, json, r);
               }});
  v.push_back({"ServerRequestConsole",
               [](Client& c, const Context& ctx) { return c.ServerRequestConsole(ctx, 7); }, "POST",
               "/servers/7/actions/request_console"});
  v.push_back({"ServerReset", [](Client& c, const Context& ctx) { return c.ServerReset(ctx, 7); },
               "POST", "/servers/7/actions/reset"});
  v.push_back({"ServerResetPassword",
               [](Client& c, const Context& ctx) { return c.ServerResetPassword(ctx, 7); }, "POST",
               "/servers/7/actions/reset_password"});
  v.push_back({"ServerShutdown",
               [](Client& c, const Context& ctx) { return c.ServerShutdown(ctx, 7); }, "POST",
               "/servers/7/actions/shutdown"});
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
  // Images and SSH keys.
  v.push_back({"ListImages",
               [](Client& c, const Context& ctx) {
                 ListImagesParams p;
                 p.location = "lok3";
                 p.type = ListImagesParamsType::kSnapshot;
                 return c.ListImages(ctx, &p);
               },
               "GET", "/images?type=snapshot&location=lok3"});
  v.push_back({"DeleteImage", [](Client& c, const Context& ctx) { return c.DeleteImage(ctx, 3); },
               "DELETE", "/images/3"});
  v.push_back({"GetImage", [](Client& c, const Context& ctx) { return c.GetImage(ctx, 42); }, "GET",
               "/images/42"});
  v.push_back({"UpdateImage",
               [](Client& c, const Context& ctx) {
                 UpdateImageJSONRequestBody b;
                 b.description = "x";
                 return c.UpdateImage(ctx, 42, b);
               },
               "PUT", "/images/42", R"({"description":"x"})",
               [](Client& c, const Context& ctx, base::Reader& r) {
                 return c.UpdateImageWithBody(ctx, 42, json, r);
               }});
  v.push_back({"ListSshKeys",
               [](Client& c, const Context& ctx) {
                 ListSshKeysParams p;
                 p.label_selector = "";
                 return c.ListSshKeys(ctx, &p);
               },
               "GET", "/ssh_keys?label_selector="});
  v.push_back({"CreateSshKey",
               [](Client& c, const Context& ctx) {
                 CreateSshKeyJSONRequestBody b;
                 b.name = "k";
                 b.public_key = "ssh-ed25519 AAAA";
                 b.labels = labels({{"b", "2"}, {"a", "1"}});
                 return c.CreateSshKey(ctx, b);
               },
               "POST", "/ssh_keys",
               R"({"labels":{"a":"1","b":"2"},"name":"k","public_key":"ssh-ed25519 AAAA"})",
               [](Client& c, const Context& ctx, base::Reader& r) {
                 return c.CreateSshKeyWithBody(ctx, json, r);
               }});
  v.push_back({"DeleteSshKey", [](Client& c, const Context& ctx) { return c.DeleteSshKey(ctx, 4); },
               "DELETE", "/ssh_keys/4"});
  v.push_back({"UpdateSshKey",
               [](Client& c, const Context& ctx) {
                 UpdateSshKeyJSONRequestBody b;
                 b.name = "k2";
                 return c.UpdateSshKey(ctx, 4, b);
               },
               "PUT", "/ssh_keys/4", R"({"name":"k2"})",
               [](Client& c, const Context& ctx, base::Reader& r) {
                 return c.UpdateSshKeyWithBody(ctx, 4, json, r);
               }});
  // Volumes.
  v.push_back({"ListVolumes",
               [](Client& c, const Context& ctx) { return c.ListVolumes(ctx, nullptr); }, "GET",
               "/volumes"});
  v.push_back({"CreateVolume",
               [](Client& c, const Context& ctx) {
                 CreateVolumeJSONRequestBody b;
                 b.name = "data";
                 b.size = 10;
                 b.server = 7;
                 return c.CreateVolume(ctx, b);
               },
               "POST", "/volumes", R"({"name":"data","server":7,"size":10})",
               [](Client& c, const Context& ctx, base::Reader& r) {
                 return c.CreateVolumeWithBody(ctx, json, r);
               }});
  v.push_back({"DeleteVolume", [](Client& c, const Context& ctx) { return c.DeleteVolume(ctx, 3); },
               "DELETE", "/volumes/3"});
  v.push_back({"GetVolume", [](Client& c, const Context& ctx) { return c.GetVolume(ctx, 3); },
               "GET", "/volumes/3"});
  v.push_back({"UpdateVolume",
               [](Client& c, const Context& ctx) {
                 UpdateVolumeJSONRequestBody b;
                 b.protection = ProtectionUpdate{true};
                 return c.UpdateVolume(ctx, 3, b);
               },
               "PUT", "/volumes/3", R"({"protection":{"delete":true}})",
               [](Client& c, const Context& ctx, base::Reader& r) {
                 return c.UpdateVolumeWithBody(ctx, 3, json, r);
               }});
  v.push_back({"AttachVolume",
               [](Client& c, const Context& ctx) {
                 return c.AttachVolume(ctx, 3, AttachVolumeJSONRequestBody{7});
               },
               "POST", "/volumes/3/actions/attach", R"({"server":7})",
               [](Client& c, const Context& ctx, base::Reader& r) {
                 return c.AttachVolumeWithBody(ctx, 3, json, r);
               }});
  v.push_back({"DetachVolume", [](Client& c, const Context& ctx) { return c.DetachVolume(ctx, 3); },
               "POST", "/volumes/3/actions/detach"});
  v.push_back({"ResizeVolume",
               [](Client& c, const Context& ctx) {
                 return c.ResizeVolume(ctx, 3, ResizeVolumeJSONRequestBody{100});
               },
               "POST", "/volumes/3/actions/resize", R"({"size":100})",
               [](Client& c, const Context& ctx, base::Reader& r) {
                 return c.ResizeVolumeWithBody(ctx, 3, json, r);
               }});
  // Networks and placement groups.
  v.push_back({"ListNetworks",
               [](Client& c, const Context& ctx) {
                 ListNetworksParams p;
                 p.label_selector = "env=prod,tier!=db";
                 return c.ListNetworks(ctx, &p);
               },
               "GET", "/networks?label_selector=env%3Dprod%2Ctier%21%3Ddb"});
  v.push_back({"CreateNetwork",
               [](Client& c, const Context& ctx) {
                 CreateNetworkJSONRequestBody b;
                 b.name = "backend";
                 b.ip_range = "10.0.0.0/16";
                 b.location = "lok3";
                 return c.CreateNetwork(ctx, b);
               },
               "POST", "/networks",
               R"({"ip_range":"10.0.0.0/16","location":"lok3","name":"backend"})",
               [](Client& c, const Context& ctx, base::Reader& r) {
                 return c.CreateNetworkWithBody(ctx, json, r);
               }});
  v.push_back({"DeleteNetwork",
               [](Client& c, const Context& ctx) { return c.DeleteNetwork(ctx, 8); }, "DELETE",
               "/networks/8"});
  v.push_back({"GetNetwork", [](Client& c, const Context& ctx) { return c.GetNetwork(ctx, 8); },
               "GET", "/networks/8"});
  v.push_back({"UpdateNetwork",
               [](Client& c, const Context& ctx) {
                 UpdateNetworkJSONRequestBody b;
                 b.protection = ProtectionUpdate{false};
                 return c.UpdateNetwork(ctx, 8, b);
               },
               "PUT", "/networks/8", R"({"protection":{"delete":false}})",
               [](Client& c, const Context& ctx, base::Reader& r) {
                 return c.UpdateNetworkWithBody(ctx, 8, json, r);
               }});
  v.push_back({"ListPlacementGroups",
               [](Client& c, const Context& ctx) { return c.ListPlacementGroups(ctx, nullptr); },
               "GET", "/placement_groups"});
  v.push_back({"CreatePlacementGroup",
               [](Client& c, const Context& ctx) {
                 CreatePlacementGroupJSONRequestBody b;
                 b.name = "db";
                 b.location = "lok3";
                 b.type = CreatePlacementGroupJSONBodyType::kSpread;
                 return c.CreatePlacementGroup(ctx, b);
               },
               "POST", "/placement_groups", R"({"location":"lok3","name":"db","type":"spread"})",
               [](Client& c, const Context& ctx, base::Reader& r) {
                 return c.CreatePlacementGroupWithBody(ctx, json, r);
               }});
  v.push_back({"DeletePlacementGroup",
               [](Client& c, const Context& ctx) { return c.DeletePlacementGroup(ctx, 6); },
               "DELETE", "/placement_groups/6"});
  v.push_back({"GetPlacementGroup",
               [](Client& c, const Context& ctx) { return c.GetPlacementGroup(ctx, 6); }, "GET",
               "/placement_groups/6"});
  v.push_back({"UpdatePlacementGroup",
               [](Client& c, const Context& ctx) {
                 UpdatePlacementGroupJSONRequestBody b;
                 b.name = "db2";
                 return c.UpdatePlacementGroup(ctx, 6, b);
               },
               "PUT", "/placement_groups/6", R"({"name":"db2"})",
               [](Client& c, const Context& ctx, base::Reader& r) {
                 return c.UpdatePlacementGroupWithBody(ctx, 6, json, r);
               }});
  // Firewalls.
  v.push_back({"ListFirewalls",
               [](Client& c, const Context& ctx) {
                 ListFirewallsParams p;
                 p.label_selector = "a b";
                 return c.ListFirewalls(ctx, &p);
               },
               "GET", "/firewalls?label_selector=a+b"});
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
  v.push_back({"DeleteFirewall",
               [](Client& c, const Context& ctx) { return c.DeleteFirewall(ctx, 2); }, "DELETE",
               "/firewalls/2"});
  v.push_back({"GetFirewall", [](Client& c, const Context& ctx) { return c.GetFirewall(ctx, 2); },
               "GET", "/firewalls/2"});
  v.push_back({"UpdateFirewall",
               [](Client& c, const Context& ctx) {
                 return c.UpdateFirewall(ctx, 2, UpdateFirewallJSONRequestBody{});
               },
               "PUT", "/firewalls/2", "{}",
               [](Client& c, const Context& ctx, base::Reader& r) {
                 return c.UpdateFirewallWithBody(ctx, 2, json, r);
               }});
  v.push_back({"ApplyFirewall",
               [](Client& c, const Context& ctx) {
                 ApplyFirewallJSONRequestBody b;
                 FirewallTarget t;
                 t.type = FirewallTargetType::kLabelSelector;
                 t.label_selector = "env=prod";
                 b.apply_to.push_back(t);
                 return c.ApplyFirewall(ctx, 2, b);
               },
               "POST", "/firewalls/2/actions/apply_to_resources",
               R"({"apply_to":[{"label_selector":"env=prod","type":"label_selector"}]})",
               [](Client& c, const Context& ctx, base::Reader& r) {
                 return c.ApplyFirewallWithBody(ctx, 2, json, r);
               }});
  v.push_back({"RemoveFirewall",
               [](Client& c, const Context& ctx) {
                 RemoveFirewallJSONRequestBody b;
                 FirewallTarget t;
                 t.type = FirewallTargetType::kServer;
                 t.server = 5;
                 b.remove_from.push_back(t);
                 return c.RemoveFirewall(ctx, 2, b);
               },
               "POST", "/firewalls/2/actions/remove_from_resources",
               R"({"remove_from":[{"server":5,"type":"server"}]})",
               [](Client& c, const Context& ctx, base::Reader& r) {
                 return c.RemoveFirewallWithBody(ctx, 2, json, r);
               }});
  v.push_back({"SetFirewallRules",
               [](Client& c, const Context& ctx) {
                 SetFirewallRulesJSONRequestBody b;
                 b.rules = List<FirewallRule>::Empty();
                 return c.SetFirewallRules(ctx, 2, b);
               },
               "POST", "/firewalls/2/actions/set_rules", R"({"rules":[]})",
               [](Client& c, const Context& ctx, base::Reader& r) {
                 return c.SetFirewallRulesWithBody(ctx, 2, json, r);
               }});
  // Load balancers.
  v.push_back({"ListLoadBalancers",
               [](Client& c, const Context& ctx) { return c.ListLoadBalancers(ctx, nullptr); },
               "GET", "/load_balancers"});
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
  v.push_back({"DeleteLoadBalancer",
               [](Client& c, const Context& ctx) { return c.DeleteLoadBalancer(ctx, 11); },
               "DELETE", "/load_balancers/11"});
  v.push_back({"GetLoadBalancer",
               [](Client& c, const Context& ctx) { return c.GetLoadBalancer(ctx, 11); }, "GET",
               "/load_balancers/11"});
  v.push_back({"UpdateLoadBalancer",
               [](Client& c, const Context& ctx) {
                 UpdateLoadBalancerJSONRequestBody b;
                 b.name = "lb2";
                 return c.UpdateLoadBalancer(ctx, 11, b);
               },
               "PUT", "/load_balancers/11", R"({"name":"lb2"})",
               [](Client& c, const Context& ctx, base::Reader& r) {
                 return c.UpdateLoadBalancerWithBody(ctx, 11, json, r);
               }});
  v.push_back({"AddLoadBalancerTarget",
               [](Client& c, const Context& ctx) {
                 AddLoadBalancerTargetJSONRequestBody t;
                 t.type = LBTargetInputType::kIp;
                 t.ip = "203.0.113.9";
                 return c.AddLoadBalancerTarget(ctx, 11, t);
               },
               "POST", "/load_balancers/11/actions/add_target",
               R"({"ip":"203.0.113.9","type":"ip"})",
               [](Client& c, const Context& ctx, base::Reader& r) {
                 return c.AddLoadBalancerTargetWithBody(ctx, 11, json, r);
               }});
  v.push_back({"AttachLoadBalancerToNetwork",
               [](Client& c, const Context& ctx) {
                 AttachLoadBalancerToNetworkJSONRequestBody b;
                 b.network = "backend";
                 return c.AttachLoadBalancerToNetwork(ctx, 11, b);
               },
               "POST", "/load_balancers/11/actions/attach_to_network", R"({"network":"backend"})",
               [](Client& c, const Context& ctx, base::Reader& r) {
                 return c.AttachLoadBalancerToNetworkWithBody(ctx, 11, json, r);
               }});
  v.push_back({"ChangeLoadBalancerType",
               [](Client& c, const Context& ctx) {
                 ChangeLoadBalancerTypeJSONRequestBody b;
                 b.load_balancer_type = "lb21";
                 return c.ChangeLoadBalancerType(ctx, 11, b);
               },
               "POST", "/load_balancers/11/actions/change_type", R"({"load_balancer_type":"lb21"})",
               [](Client& c, const Context& ctx, base::Reader& r) {
                 return c.ChangeLoadBalancerTypeWithBody(ctx, 11, json, r);
               }});
  v.push_back(
      {"DetachLoadBalancerFromNetwork",
       [](Client& c, const Context& ctx) { return c.DetachLoadBalancerFromNetwork(ctx, 11); },
       "POST", "/load_balancers/11/actions/detach_from_network"});
  v.push_back({"RemoveLoadBalancerTarget",
               [](Client& c, const Context& ctx) {
                 RemoveLoadBalancerTargetJSONRequestBody t;
                 t.type = LBTargetInputType::kLabelSelector;
                 t.label_selector = "env=prod";
                 return c.RemoveLoadBalancerTarget(ctx, 11, t);
               },
               "POST", "/load_balancers/11/actions/remove_target",
               R"({"label_selector":"env=prod","type":"label_selector"})",
               [](Client& c, const Context& ctx, base::Reader& r) {
                 return c.RemoveLoadBalancerTargetWithBody(ctx, 11, json, r);
               }});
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
  // NAT gateways.
  v.push_back({"ListNatGateways",
               [](Client& c, const Context& ctx) {
                 ListNatGatewaysParams p;
                 p.label_selector = "env";
                 return c.ListNatGateways(ctx, &p);
               },
               "GET", "/nat_gateways?label_selector=env"});
  v.push_back({"CreateNatGateway",
               [](Client& c, const Context& ctx) {
                 CreateNatGatewayJSONRequestBody b;
                 b.network = "backend";
                 return c.CreateNatGateway(ctx, b);
               },
               "POST", "/nat_gateways", R"({"network":"backend"})",
               [](Client& c, const Context& ctx, base::Reader& r) {
                 return c.CreateNatGatewayWithBody(ctx, json, r);
               }});
  v.push_back({"DeleteNatGateway",
               [](Client& c, const Context& ctx) { return c.DeleteNatGateway(ctx, 13); }, "DELETE",
               "/nat_gateways/13"});
  v.push_back({"GetNatGateway",
               [](Client& c, const Context& ctx) { return c.GetNatGateway(ctx, 13); }, "GET",
               "/nat_gateways/13"});
  v.push_back({"UpdateNatGateway",
               [](Client& c, const Context& ctx) {
                 UpdateNatGatewayJSONRequestBody b;
                 b.name = "gw";
                 return c.UpdateNatGateway(ctx, 13, b);
               },
               "PUT", "/nat_gateways/13", R"({"name":"gw"})",
               [](Client& c, const Context& ctx, base::Reader& r) {
                 return c.UpdateNatGatewayWithBody(ctx, 13, json, r);
               }});
  // Primary, floating and Elastic IPs.
  v.push_back({"ListElasticIps",
               [](Client& c, const Context& ctx) { return c.ListElasticIps(ctx, nullptr); }, "GET",
               "/elastic_ips"});
  v.push_back({"CreateElasticIp",
               [](Client& c, const Context& ctx) {
                 CreateElasticIpJSONRequestBody b;
                 b.server = 7;
                 return c.CreateElasticIp(ctx, b);
               },
               "POST", "/elastic_ips", R"({"server":7})",
               [](Client& c, const Context& ctx, base::Reader& r) {
                 return c.CreateElasticIpWithBody(ctx, json, r);
               }});
  v.push_back({"DeleteElasticIp",
               [](Client& c, const Context& ctx) { return c.DeleteElasticIp(ctx, 21); }, "DELETE",
               "/elastic_ips/21"});
  v.push_back({"GetElasticIp",
               [](Client& c, const Context& ctx) { return c.GetElasticIp(ctx, 21); }, "GET",
               "/elastic_ips/21"});
  v.push_back({"UpdateElasticIp",
               [](Client& c, const Context& ctx) {
                 UpdateElasticIpJSONRequestBody b;
                 b.protection = ProtectionUpdate{false};
                 return c.UpdateElasticIp(ctx, 21, b);
               },
               "PUT", "/elastic_ips/21", R"({"protection":{"delete":false}})",
               [](Client& c, const Context& ctx, base::Reader& r) {
                 return c.UpdateElasticIpWithBody(ctx, 21, json, r);
               }});
  v.push_back({"AssignElasticIp",
               [](Client& c, const Context& ctx) {
                 return c.AssignElasticIp(ctx, 21, AssignElasticIpJSONRequestBody{42});
               },
               "POST", "/elastic_ips/21/actions/assign", R"({"server":42})",
               [](Client& c, const Context& ctx, base::Reader& r) {
                 return c.AssignElasticIpWithBody(ctx, 21, json, r);
               }});
  v.push_back({"UnassignElasticIp",
               [](Client& c, const Context& ctx) { return c.UnassignElasticIp(ctx, 21); }, "POST",
               "/elastic_ips/21/actions/unassign"});
  v.push_back({"ListFloatingIps",
               [](Client& c, const Context& ctx) {
                 ListFloatingIpsParams p;
                 p.label_selector = "env=prod";
                 return c.ListFloatingIps(ctx, &p);
               },
               "GET", "/floating_ips?label_selector=env%3Dprod"});
  v.push_back({"CreateFloatingIp",
               [](Client& c, const Context& ctx) {
                 CreateFloatingIpJSONRequestBody b;
                 b.type = CreateFloatingIpJSONBodyType::kIpv6;
                 b.location = "lok3";
                 return c.CreateFloatingIp(ctx, b);
               },
               "POST", "/floating_ips", R"({"location":"lok3","type":"ipv6"})",
               [](Client& c, const Context& ctx, base::Reader& r) {
                 return c.CreateFloatingIpWithBody(ctx, json, r);
               }});
  v.push_back({"DeleteFloatingIp",
               [](Client& c, const Context& ctx) { return c.DeleteFloatingIp(ctx, 22); }, "DELETE",
               "/floating_ips/22"});
  v.push_back({"GetFloatingIp",
               [](Client& c, const Context& ctx) { return c.GetFloatingIp(ctx, 22); }, "GET",
               "/floating_ips/22"});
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
  v.push_back({"AssignFloatingIp",
               [](Client& c, const Context& ctx) {
                 return c.AssignFloatingIp(ctx, 22, AssignFloatingIpJSONRequestBody{42});
               },
               "POST", "/floating_ips/22/actions/assign", R"({"server":42})",
               [](Client& c, const Context& ctx, base::Reader& r) {
                 return c.AssignFloatingIpWithBody(ctx, 22, json, r);
               }});
  v.push_back({"ChangeFloatingIpDnsPtr",
               [](Client& c, const Context& ctx) {
                 base::StringReader r(R"({"dns_ptr":null})");
                 return c.ChangeFloatingIpDnsPtrWithBody(ctx, 22, json, r);
               },
               "POST", "/floating_ips/22/actions/change_dns_ptr", R"({"dns_ptr":null})"});
  v.push_back({"UnassignFloatingIp",
               [](Client& c, const Context& ctx) { return c.UnassignFloatingIp(ctx, 22); }, "POST",
               "/floating_ips/22/actions/unassign"});
  v.push_back({"ListPrimaryIps",
               [](Client& c, const Context& ctx) {
                 ListPrimaryIpsParams p;
                 return c.ListPrimaryIps(ctx, &p);
               },
               "GET", "/primary_ips"});
  v.push_back({"ChangePrimaryIpDnsPtr",
               [](Client& c, const Context& ctx) {
                 base::StringReader r(R"({"dns_ptr":"a\u0026b.example"})");
                 return c.ChangePrimaryIpDnsPtrWithBody(ctx, 23, json, r);
               },
               "POST", "/primary_ips/23/actions/change_dns_ptr",
               R"({"dns_ptr":"a\u0026b.example"})"});
  // Stacks.
  v.push_back({"ListStacks", [](Client& c, const Context& ctx) { return c.ListStacks(ctx); }, "GET",
               "/stacks"});
  v.push_back({"CreateStack",
               [](Client& c, const Context& ctx) {
                 CreateStackJSONRequestBody b;
                 b.name = "web";
                 b.location = "lok3";
                 return c.CreateStack(ctx, b);
               },
               "POST", "/stacks", R"({"location":"lok3","name":"web"})",
               [](Client& c, const Context& ctx, base::Reader& r) {
                 return c.CreateStackWithBody(ctx, json, r);
               }});
  v.push_back({"GetStackAssistant",
               [](Client& c, const Context& ctx) { return c.GetStackAssistant(ctx); }, "GET",
               "/stacks/assistant"});
  v.push_back({"DraftStack",
               [](Client& c, const Context& ctx) {
                 DraftStackJSONRequestBody b;
                 b.location = "lok3";
                 b.prompt = " two servers ";
                 return c.DraftStack(ctx, b);
               },
               "POST", "/stacks/assistant", R"({"location":"lok3","prompt":" two servers "})",
               [](Client& c, const Context& ctx, base::Reader& r) {
                 return c.DraftStackWithBody(ctx, json, r);
               }});
  v.push_back({"GetStackDraft",
               [](Client& c, const Context& ctx) { return c.GetStackDraft(ctx, 9); }, "GET",
               "/stacks/assistant/drafts/9"});
  v.push_back({"GetStackTopology",
               [](Client& c, const Context& ctx) {
                 GetStackTopologyParams p;
                 p.location = "lok3";
                 return c.GetStackTopology(ctx, &p);
               },
               "GET", "/stacks/topology?location=lok3"});
  v.push_back({"DeleteStack",
               [](Client& c, const Context& ctx) {
                 DeleteStackParams p;
                 p.keep_resources = true;
                 return c.DeleteStack(ctx, 12, &p);
               },
               "DELETE", "/stacks/12?keep_resources=true"});
  v.push_back({"GetStack", [](Client& c, const Context& ctx) { return c.GetStack(ctx, 12); }, "GET",
               "/stacks/12"});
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
  v.push_back({"ApplyStack", [](Client& c, const Context& ctx) { return c.ApplyStack(ctx, 12); },
               "POST", "/stacks/12/apply"});
  v.push_back({"PlanStack", [](Client& c, const Context& ctx) { return c.PlanStack(ctx, 12); },
               "POST", "/stacks/12/plan"});
  return v;
}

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

TEST(OperationsTest, EveryOperationSendsItsRequest) {
  std::vector<opCase> all = cases();
  std::set<std::string> names;
  int withBody = 0;
  for (const opCase& tc : all) {
    SCOPED_TRACE(tc.name);
    EXPECT_TRUE(names.insert(tc.name).second) << "listed twice";
    harness h;
    Result<HttpResponse> resp = tc.call(*h.client, h.ctx);
    ASSERT_OK(resp);
    ASSERT_EQ(h.doer->requests.size(), 1u);
    const HttpRequest& req = h.doer->requests[0];
    EXPECT_EQ(req.method, tc.method);
    EXPECT_EQ(req.url, std::string(kBase) + tc.path);
    EXPECT_EQ(req.body, tc.body);
    if (tc.body) {
      ++withBody;
      ASSERT_EQ(req.headers.size(), 1u);
      EXPECT_EQ(req.headers[0].name, "Content-Type");
      EXPECT_EQ(req.headers[0].value, "application/json");
    } else {
      EXPECT_TRUE(req.headers.empty());
    }
  }
  // The operations of the API, every one listed above.
  EXPECT_EQ(names.size(), 105u);
  EXPECT_EQ(withBody, 44);
}

TEST(OperationsTest, RawTwinSendsTheSameRequest) {
  int twins = 0;
  for (const opCase& tc : cases()) {
    if (!tc.raw) continue;
    SCOPED_TRACE(tc.name);
    ++twins;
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
    ASSERT_EQ(raw.headers.size(), typed.headers.size());
    EXPECT_EQ(raw.headers[0].value, typed.headers[0].value);
  }
  EXPECT_EQ(twins, 42);
}

TEST(OperationsTest, RawBodyGoesOutUnchanged) {
  harness h;
  base::StringReader r("not json at all");
  ASSERT_OK(h.client->ChangePrimaryIpDnsPtrWithBody(h.ctx, 1, "text/plain", r));
  ASSERT_EQ(h.doer->requests.size(), 1u);
  EXPECT_EQ(h.doer->requests[0].body, "not json at all");
  EXPECT_EQ(HeaderValue(h.doer->requests[0].headers, "content-type"), "text/plain");
}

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
    ASSERT_OK(c);
    bool edited = false;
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
  h.client->RequestEditors = {editor("client1", false), editor("client2", true)};
  Result<HttpResponse> resp = h.client->GetServer(h.ctx, 1, {editor("call1", false)});
  ASSERT_ERROR(resp, "editor client2 failed");
  EXPECT_EQ(ran, (std::vector<std::string>{"client1", "client2"}));
  EXPECT_EQ(h.doer->requests.size(), 1u);
}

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
  for (const tc& t : std::vector<tc>{{"https://api.test/v1", "https://api.test/v1/"},
                                     {"https://api.test/v1/", "https://api.test/v1/"},
                                     {"", "/"}}) {
    SCOPED_TRACE(t.server);
    Result<Client> c = NewClient(t.server);
    ASSERT_OK(c);
    EXPECT_EQ(c->Server, t.want);
    EXPECT_NE(c->Doer, nullptr);
    EXPECT_TRUE(c->RequestEditors.empty());
  }

  std::vector<int> applied;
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
