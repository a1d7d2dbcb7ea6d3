// server ip, server ssh and server set-rdns: the commands on a server's public addresses.
#include <memory>
#include <string>
#include <vector>

#include "cli/resource/call.h"
#include "cli/resource/kind.h"
#include "cli/resource/rdns.h"
#include "cli/resource/verbs.h"
#include "cli/server/server_cmds.h"
#include "cli/server/ssh_exec.h"
#include "vyr/cli/helpers.h"

namespace vyr::cli {

namespace {

cmd::Declaration serverIPCmd(CLI& c, const std::shared_ptr<KindOf<api::Server>>& r) {
  return cmd::Declared("ip [--ipv6] <server>", "Print the public IP address of a server",
                       [cli = &c, r](cmd::Command& cmd) {
                         cmd.args = exactArgs(1);
                         cmd.complete = r->completeNames(*cli);
                         // The flag's storage is shared between the builder and the run lambda, so
                         // it outlives the builder and the run reads what flag parsing stored
                         // there.
                         auto ipv6 = std::make_shared<bool>(false);
                         cmd.Flags().Bool(ipv6.get(), "ipv6", '6', false, "print the IPv6 address");
                         cmd.run = [cli, ipv6](cmd::Command& self,
                                               const cmd::Args& args) -> base::Error {
                           base::Result<api::Server> s = getServer(*cli, self.Context(), args[0]);
                           if (!s.ok()) return s.error();
                           // A missing address block and a block without an ip both leave ip empty
                           // and end in the error below.
                           const auto& entry = *ipv6 ? s->public_net.ipv6 : s->public_net.ipv4;
                           std::string ip = entry && entry->ip ? *entry->ip : std::string();
                           if (ip.empty()) {
                             return base::Errorf("server {} has no public {} address", s->id,
                                                 *ipv6 ? "IPv6" : "IPv4");
                           }
                           return cli->Out->Write(ip + "\n");
                         };
                       });
}

cmd::Declaration serverSSHCmd(CLI& c, const std::shared_ptr<KindOf<api::Server>>& r) {
  return cmd::Declared(
      "ssh [options] <server> [-- <ssh arguments>...]", "Connect to a server with ssh",
      [cli = &c, r](cmd::Command& cmd) {
        cmd.args = minArgs(1);
        cmd.complete = r->completeNames(*cli);
        cmd.example = "  vyr server ssh web-1\n  vyr server ssh -u admin web-1 -- uptime";
        // The options live in shared storage read by the run after parsing: user defaults to root,
        // port to 22, IPv4 unless --ipv6.
        auto o = std::make_shared<SshOptions>();
        cmd.Flags().String(&o->user, "user", 'u', "root", "user name");
        cmd.Flags().Int(&o->port, "port", 'p', 22, "port");
        cmd.Flags().Bool(&o->ipv6, "ipv6", 0, false, "connect over IPv6");
        cmd.run = [cli, o](cmd::Command& self, const cmd::Args& args) -> base::Error {
          base::Result<api::Server> s = getServer(*cli, self.Context(), args[0]);
          if (!s.ok()) return s.error();
          base::Result<std::string> address = sshAddress(*s, o->ipv6);
          if (!address.ok()) return address.error();
          // A non-empty VYR_SSH names the client program; both it and PATH are read through the
          // CLI's Getenv, not the process environment directly.
          std::string program = cli->Getenv("VYR_SSH");
          if (program.empty()) program = "ssh";
          base::Result<std::string> path = lookPath(program, cli->Getenv("PATH"));
          // The lookup's error is kept, wrapped with its own message prefixed by "ssh not found:
          // ".
          if (!path.ok())
            return base::Wrap(path.error(), "ssh not found: " + path.error().Message());
          // Everything after the server argument is passed on to the client; args.begin() + 1 is
          // in range because minArgs(1) requires at least one argument.
          std::vector<std::string> argv = sshArgv(
              program, *o, *address, std::vector<std::string>(args.begin() + 1, args.end()));
          // The API connections end here: nothing of them may reach the ssh client.
          cli->client.reset();
          return execReplace(*path, argv);
        };
      });
}

// The server's set-rdns: the entry of its primary IP that --ip names (an IPv6 address names
// the IPv6 one), by default of its primary IPv4, else its primary IPv6.
Verb<api::Server> serverSetRDNSVerb(const KindOf<api::Server>& r) {
  // The --ip value sits in shared storage captured by both the flags and the target lambdas, so
  // the target sees what parsing stored.
  auto ip = std::make_shared<std::string>();
  return rdnsVerb<&Api::ChangePrimaryIpDnsPtrWithResponse>(
      r, {.help = "Set the reverse DNS entry of a server's primary IP",
          .resetHelp = "reset the PTR record to the default",
          .options = "[--ip <ip>] ",
          .flags =
              [ip](cmd::Command& cmd) {
                cmd.Flags().String(ip.get(), "ip", 'i', "",
                                   "IP address (default: the primary IPv4)");
              },
          .target = [ip](const api::Server& s) -> base::Result<RDNSTarget> {
            const auto& v4 = s.public_net.ipv4;
            const auto& v6 = s.public_net.ipv6;
            const api::PublicNetAddress* entry = nullptr;
            // A colon alone decides that the address is IPv6, so --ip 2001:db8::1 selects the
            // server's IPv6 entry whenever it has one.
            if (ip->find(':') != std::string::npos) {
              // The address given is not compared with the network the API stores.
              if (v6) entry = &*v6;
            } else if (!ip->empty()) {
              // A given IPv4 must equal the stored primary IPv4 byte for byte; a server without an
              // IPv4 entry leaves entry null and fails below.
              if (v4) {
                if (!v4->ip || *v4->ip != *ip) {
                  return base::Errorf("IP {} does not belong to server {}", *ip, s.id);
                }
                entry = &*v4;
              }
            } else {
              // Without --ip the IPv4 entry comes first, then the IPv6 one, so an IPv6-only server
              // gets its IPv6 entry.
              entry = v4 ? &*v4 : v6 ? &*v6 : nullptr;
            }
            if (entry == nullptr) return base::Errorf("server {} has no matching primary IP", s.id);
            // The reverse DNS change is sent for the primary IP's ID taken from the chosen entry,
            // with "server <id>" as the second field.
            return RDNSTarget{entry->id, fmt::format("server {}", s.id)};
          }});
}

}  // namespace

// Registers the access commands in the order metrics, ssh, set-rdns, ip; set-rdns goes through the
// verb table like the other actions.
void addServerAccessCommands(CLI& c, cmd::Command& group,
                             const std::shared_ptr<KindOf<api::Server>>& r) {
  group.AddCommand(serverMetricsCmd(c, r));
  group.AddCommand(serverSSHCmd(c, r));
  addVerbs<api::Server>(c, group, r, {serverSetRDNSVerb(*r)});
  group.AddCommand(serverIPCmd(c, r));
}

}  // namespace vyr::cli
