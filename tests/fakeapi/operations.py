"""The operations of the provider API that the fake serves, one per line.

    Name METHOD /path [q=key:type,...] [b=key,...] [raw]

q= lists the query parameters in their order (type int, bool, time or text; "!" marks a required
one); b= lists the members a JSON body may hold ("!" marks a required one); raw marks a body the
caller encodes itself. An operation without b= or raw takes no body and no Content-Type.
"""

OPERATIONS_TABLE = """
ListActions GET /actions q=page:int,per_page:int,status,resource_type,resource_id:int
GetAction GET /actions/{id}
ListRegions GET /regions q=page:int,per_page:int
ListServerTypes GET /server_types q=page:int,per_page:int
ListLoadBalancerTypes GET /load_balancer_types
ListServers GET /servers q=page:int,per_page:int,label_selector,name,status
CreateServer POST /servers b=backups,firewalls,image!,labels,location!,name!,networks,placement_group,public_net,server_type!,ssh_keys,start_after_create,user_data
DeleteServer DELETE /servers/{id} q=keep_backups:bool,delete_snapshots:bool
GetServer GET /servers/{id}
UpdateServer PUT /servers/{id} b=labels,name,protection
ServerAttachToNetwork POST /servers/{id}/actions/attach_to_network b=ip,network!
ServerChangeType POST /servers/{id}/actions/change_type b=server_type!,upgrade_disk!
ServerCreateImage POST /servers/{id}/actions/create_image b=description,labels
ServerDetachFromNetwork POST /servers/{id}/actions/detach_from_network b=network!
ServerDisableBackup POST /servers/{id}/actions/disable_backup
ServerDisableRescue POST /servers/{id}/actions/disable_rescue
ServerEnableBackup POST /servers/{id}/actions/enable_backup
ServerEnableRescue POST /servers/{id}/actions/enable_rescue b=ssh_keys
ServerPoweroff POST /servers/{id}/actions/poweroff
ServerPoweron POST /servers/{id}/actions/poweron
ServerReboot POST /servers/{id}/actions/reboot
ServerRebuild POST /servers/{id}/actions/rebuild b=image!
ServerRequestConsole POST /servers/{id}/actions/request_console
ServerReset POST /servers/{id}/actions/reset
ServerResetPassword POST /servers/{id}/actions/reset_password
ServerShutdown POST /servers/{id}/actions/shutdown
GetServerMetrics GET /servers/{id}/metrics q=type!,start:time!,end:time!,step:int
ListImages GET /images q=type,location,name,label_selector
DeleteImage DELETE /images/{id}
GetImage GET /images/{id}
UpdateImage PUT /images/{id} b=description,labels,protection
ListSshKeys GET /ssh_keys q=label_selector
CreateSshKey POST /ssh_keys b=labels,name!,public_key!
DeleteSshKey DELETE /ssh_keys/{id}
UpdateSshKey PUT /ssh_keys/{id} b=labels,name
ListVolumes GET /volumes q=label_selector
CreateVolume POST /volumes b=labels,location,name!,server,size!
DeleteVolume DELETE /volumes/{id}
GetVolume GET /volumes/{id}
UpdateVolume PUT /volumes/{id} b=labels,name,protection
AttachVolume POST /volumes/{id}/actions/attach b=server!
DetachVolume POST /volumes/{id}/actions/detach
ResizeVolume POST /volumes/{id}/actions/resize b=size!
ListNetworks GET /networks q=label_selector
CreateNetwork POST /networks b=ip_range!,labels,location!,name!
DeleteNetwork DELETE /networks/{id}
GetNetwork GET /networks/{id}
UpdateNetwork PUT /networks/{id} b=labels,name,protection
ListPlacementGroups GET /placement_groups q=label_selector
CreatePlacementGroup POST /placement_groups b=labels,location!,name!,type
DeletePlacementGroup DELETE /placement_groups/{id}
GetPlacementGroup GET /placement_groups/{id}
UpdatePlacementGroup PUT /placement_groups/{id} b=labels,name
ListFirewalls GET /firewalls q=label_selector
CreateFirewall POST /firewalls b=apply_to,labels,name!,rules
DeleteFirewall DELETE /firewalls/{id}
GetFirewall GET /firewalls/{id}
UpdateFirewall PUT /firewalls/{id} b=labels,name
ApplyFirewall POST /firewalls/{id}/actions/apply_to_resources b=apply_to!
RemoveFirewall POST /firewalls/{id}/actions/remove_from_resources b=remove_from!
SetFirewallRules POST /firewalls/{id}/actions/set_rules b=rules!
ListLoadBalancers GET /load_balancers q=label_selector
CreateLoadBalancer POST /load_balancers b=algorithm,labels,load_balancer_type!,location!,name!,network,services,targets
DeleteLoadBalancer DELETE /load_balancers/{id}
GetLoadBalancer GET /load_balancers/{id}
UpdateLoadBalancer PUT /load_balancers/{id} b=labels,name,protection
AddLoadBalancerTarget POST /load_balancers/{id}/actions/add_target b=ip,label_selector,server,type!
AttachLoadBalancerToNetwork POST /load_balancers/{id}/actions/attach_to_network b=network!
ChangeLoadBalancerType POST /load_balancers/{id}/actions/change_type b=load_balancer_type!
DetachLoadBalancerFromNetwork POST /load_balancers/{id}/actions/detach_from_network
RemoveLoadBalancerTarget POST /load_balancers/{id}/actions/remove_target b=ip,label_selector,server,type!
SetLoadBalancerServices POST /load_balancers/{id}/actions/update_services b=algorithm,services!
ListNatGateways GET /nat_gateways q=label_selector
CreateNatGateway POST /nat_gateways b=labels,name,network!
DeleteNatGateway DELETE /nat_gateways/{id}
GetNatGateway GET /nat_gateways/{id}
UpdateNatGateway PUT /nat_gateways/{id} b=labels,name
ListElasticIps GET /elastic_ips q=label_selector
CreateElasticIp POST /elastic_ips b=labels,location,name,server
DeleteElasticIp DELETE /elastic_ips/{id}
GetElasticIp GET /elastic_ips/{id}
UpdateElasticIp PUT /elastic_ips/{id} b=labels,name,protection
AssignElasticIp POST /elastic_ips/{id}/actions/assign b=server!
UnassignElasticIp POST /elastic_ips/{id}/actions/unassign
ListFloatingIps GET /floating_ips q=label_selector
CreateFloatingIp POST /floating_ips b=description,labels,location,name,server,type!
DeleteFloatingIp DELETE /floating_ips/{id}
GetFloatingIp GET /floating_ips/{id}
UpdateFloatingIp PUT /floating_ips/{id} b=description,labels,name,protection
AssignFloatingIp POST /floating_ips/{id}/actions/assign b=server!
ChangeFloatingIpDnsPtr POST /floating_ips/{id}/actions/change_dns_ptr b=dns_ptr!
UnassignFloatingIp POST /floating_ips/{id}/actions/unassign
ListPrimaryIps GET /primary_ips q=label_selector
ChangePrimaryIpDnsPtr POST /primary_ips/{id}/actions/change_dns_ptr b=dns_ptr!
ListStacks GET /stacks
CreateStack POST /stacks b=description,labels,location!,name!,spec
GetStackAssistant GET /stacks/assistant
DraftStack POST /stacks/assistant b=history,location!,prompt!,spec
GetStackDraft GET /stacks/assistant/drafts/{id}
GetStackTopology GET /stacks/topology q=location!
DeleteStack DELETE /stacks/{id} q=keep_resources:bool
GetStack GET /stacks/{id}
UpdateStack PUT /stacks/{id} b=description,labels,name,spec
ApplyStack POST /stacks/{id}/apply
PlanStack POST /stacks/{id}/plan
"""


class Param:
    def __init__(self, spec):
        self.required = spec.endswith("!")
        spec = spec.rstrip("!")
        self.name, _, self.type = spec.partition(":")
        self.type = self.type or "text"


class Operation:
    def __init__(self, line):
        words = line.split()
        self.name, self.method, self.path = words[0], words[1], words[2]
        self.query = []
        self.body = None  # None: no body allowed; else list of Param
        self.raw = False
        for w in words[3:]:
            if w.startswith("q="):
                self.query = [Param(p) for p in w[2:].split(",")]
            elif w.startswith("b="):
                self.body = [Param(p) for p in w[2:].split(",")]
            elif w == "raw":
                self.raw = True
            else:
                raise ValueError("bad operation line: " + line)
        self.segments = self.path.strip("/").split("/")

    @property
    def takes_body(self):
        return self.body is not None or self.raw

    def match(self, method, segments):
        """Returns the path id (or 0 when the path has none) when the request fits, else None."""
        if method != self.method or len(segments) != len(self.segments):
            return None
        ident = 0
        for want, got in zip(self.segments, segments):
            if want == "{id}":
                if not got.isdigit() and not (got.startswith("-") and got[1:].isdigit()):
                    return None
                ident = int(got)
            elif want != got:
                return None
        return ident


OPERATIONS = [Operation(line) for line in OPERATIONS_TABLE.strip().splitlines()]


def find(method, segments):
    """Returns (operation, id) for a request, or (None, None)."""
    for op in OPERATIONS:
        ident = op.match(method, segments)
        if ident is not None:
            return op, ident
    return None, None
