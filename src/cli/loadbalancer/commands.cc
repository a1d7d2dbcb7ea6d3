// create, change-algorithm, change-type, the target commands and the network commands.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/loadbalancer/loadbalancer.h"
#include "cli/resource/action_call.h"
#include "cli/resource/call.h"
#include "cli/resource/create.h"
#include "cli/resource/kind.h"
#include "cli/resource/verbs.h"
#include "cli/server/targets.h"
#include "vyr/api/responses/load_balancers.h"
#include "vyr/base/errors.h"
#include "vyr/base/strings.h"

namespace vyr::cli {

using api::LoadBalancer;

namespace {

// The algorithm of a service change (a creation takes the same ones).
using Algorithm = api::SetLoadBalancerServicesJSONBodyAlgorithm;

// Named accepts only the enumeration's listed values, and the error quotes what was given.
base::Error checkAlgorithm(const std::string& algorithm) {
  if (Algorithm::Named(algorithm)) return {};
  return base::usageErrorf("invalid --algorithm-type {}", base::Quote(algorithm));
}

struct LoadBalancerCreateOptions {
  std::string name, type, location, algorithm, network;
};

// Optional fields are set only when their flag is non-empty, so unset ones stay out of the body.
// The algorithm is checked before any request.
base::Result<Created> runLoadBalancerCreate(const CreateCall& in,
                                            const LoadBalancerCreateOptions& o) {
  if (!o.algorithm.empty()) {
    if (base::Error err = checkAlgorithm(o.algorithm)) return err;
  }
  CLI& c = in.cli;
  api::CreateLoadBalancerJSONRequestBody body;
  body.name = o.name;
  body.load_balancer_type = o.type;
  body.location = o.location;
  if (!o.algorithm.empty()) body.algorithm = o.algorithm;
  body.labels = in.labels;
  if (!o.network.empty()) body.network = o.network;
  // createOne sends the request, and on error nothing is read back.
  auto created = createOne<&Api::CreateLoadBalancerWithResponse>(c, in.ctx, body);
  if (!created.ok()) return created.error();
  LoadBalancer lb = std::move(*created);
  // The addresses may be assigned while the action runs; a failed re-read keeps the reply's.
  if (!c.noWait) {
    lb = reread<&Api::GetLoadBalancerWithResponse>(c, in.ctx, std::move(lb));
  }
  Created made{.id = lb.id};
  std::string ipv4 = lb.public_net.ipv4.value_or("");
  std::string ipv6 = lb.public_net.ipv6.value_or("");
  if (!ipv4.empty()) made.details += fmt::format("IPv4: {}\n", ipv4);
  if (!ipv6.empty()) made.details += fmt::format("IPv6: {}\n", ipv6);
  return made;
}

// The algorithm lives in a shared string so that the flag binding, the check and the run all read
// and write the same value.
Verb<LoadBalancer> changeAlgorithmVerb() {
  auto algorithm = std::make_shared<std::string>();
  return {
      .use = "change-algorithm --algorithm-type " + base::Join(Algorithm::kValues, "|") +
             " <load-balancer>",
      .help = "Change the balancing algorithm",
      .run = [algorithm](const base::Context& ctx, CLI& c, const LoadBalancer& lb,
                         const cmd::Args&) -> base::Result<ActionStarted> {
        // Services are set as a whole list, so the load balancer's current services are sent back
        // unchanged alongside the new algorithm.
        return startedBy(
            setLBServices(c, ctx, lb.id, lb.services, *algorithm),
            fmt::format("Algorithm of load balancer {} changed to {}\n", lb.id, *algorithm));
      },
      .flags =
          [algorithm](cmd::Command& cmd) {
            // check rejects any value that Named does not accept.
            required(cmd.Flags().String(algorithm.get(), "algorithm-type", 0, "",
                                        base::JoinChoices(Algorithm::kValues)));
          },
      .check = [algorithm](const cmd::Args&) { return checkAlgorithm(*algorithm); },
  };
}

// Shared by the verb's callbacks: the flag fills flag, check derives type, and run sends type.
struct TypeInput {
  std::string flag;  // --type
  std::string type;  // what is sent: the second argument, else --type
};

// change-type leaves its action running: only the send error counts.
Verb<LoadBalancer> changeLoadBalancerTypeVerb() {
  auto in = std::make_shared<TypeInput>();
  return {
      .use = "change-type --type <type> <load-balancer>",
      .help = "Change the type of a load balancer",
      .run = [in](const base::Context& ctx, CLI& c, const LoadBalancer& lb,
                  const cmd::Args&) -> base::Result<ActionStarted> {
        api::ChangeLoadBalancerTypeJSONRequestBody body;
        body.load_balancer_type = in->type;
        // Only the send error is looked at. The reply's action is not returned, so nothing waits
        // on it.
        auto sent = call<&Api::ChangeLoadBalancerTypeWithResponse>(c, ctx, lb.id, body);
        if (!sent.ok()) return sent.error();
        return ActionStarted{std::nullopt,
                             fmt::format("Load balancer {} changed to type {}\n", lb.id, in->type),
                             std::nullopt,
                             {}};
      },
      .flags =
          [in](cmd::Command& cmd) {
            // Not marked required: check reports it missing only when no second argument supplies
            // the type.
            cmd.Flags().String(&in->flag, "type", 0, "", "new load balancer type");
          },
      .check = [in](const cmd::Args& args) -> base::Error {
        // The second positional argument overrides --type, so "change-type --type px20 lb-1 px30"
        // sends px30. rangeArgs(1, 2) allows that optional second argument.
        in->type = args.size() > 1 ? args[1] : in->flag;
        // This is reported as the missing --type flag even when the type could have come from the
        // argument.
        if (in->type.empty()) return cmd::MissingFlag("type");
        return {};
      },
      .args = rangeArgs(1, 2),
      .noWait = false,
  };
}

// Filled in two stages: the flags set server, selector and ip, then check or prepare builds target
// and text from whichever one is set.
struct TargetInput {
  std::string server, selector, ip;
  api::LBTargetInput target;
  std::string text;  // the target in the confirmation
};

// A selector or address target, checked before anything is sent.
base::Error checkTargetInput(TargetInput& in) {
  // Server targets are left to prepare, which needs the API to resolve the server.
  if (!in.server.empty()) return {};
  // Checking a selector target and building its text are left to setSelectorTarget.
  if (!in.selector.empty()) return setSelectorTarget(in, in.selector);
  // Reset so that no field from an earlier target value carries over. Reaching here means --ip was
  // the flag given, since the flags are exclusive and one is required.
  in.target = api::LBTargetInput();
  in.target.type = api::LBTargetInputType::kIp;
  in.target.ip = in.ip;
  in.text = "IP " + in.ip;
  return {};
}

// A server target is resolved before the load balancer, so that its error comes first.
base::Error resolveTargetServer(const base::Context& ctx, CLI& c, TargetInput& in) {
  // There is nothing to resolve for selector or address targets, because check has already built
  // those.
  if (in.server.empty()) return {};
  return setServerTarget(ctx, c, in.server, in);
}

}  // namespace

cmd::Declaration lbCreateCmd(CLI& c, const Kind& k) {
  auto o = std::make_shared<LoadBalancerCreateOptions>();
  // The options live in a shared object so the flag bindings and the run callback see the same
  // values after parsing.
  return createCmd(
      c, k,
      {.use = "create --name <name> --type <type> --location <location> [options]",
       .help = "Create a load balancer",
       .run = [o](const CreateCall& in) { return runLoadBalancerCreate(in, *o); },
       .flags =
           [o](cmd::Command& cmd) {
             cmd::FlagSet& f = cmd.Flags();
             required(f.String(&o->name, "name", 0, "", "name"));
             required(f.String(&o->type, "type", 0, "", "load balancer type, e.g. px20"));
             required(f.String(&o->location, "location", 0, "", "location"));
             // Optional: if it is left empty, no algorithm goes into the body.
             f.String(&o->algorithm, "algorithm-type", 0, "",
                      base::JoinChoices(api::CreateLoadBalancerJSONBodyAlgorithm::kValues));
             f.String(&o->network, "network", 0, "",
                      "network name or ID to reach server targets over");
           },
       .example = "  vyr load-balancer create --name lb-1 --type px20 --location lok3\n"
                  "  vyr load-balancer create --name lb-2 --type px20 --location lok3 --network "
                  "backend"});
}

void addLBChangeCmds(CLI& c, cmd::Command& group,
                     const std::shared_ptr<KindOf<api::LoadBalancer>>& r) {
  addVerbs<LoadBalancer>(c, group, r, {changeAlgorithmVerb(), changeLoadBalancerTypeVerb()});
}

void lbTargetCmd(CLI& c, cmd::Command& group, const std::shared_ptr<KindOf<api::LoadBalancer>>& r,
                 bool add) {
  // Add and remove differ only in the API call and the messages. Everything else, including the
  // shared TargetInput, is common.
  auto in = std::make_shared<TargetInput>();
  std::string word = add ? "add-target" : "remove-target";
  Verb<LoadBalancer> v{
      .use =
          word + " (--server <server> | --label-selector <selector> | --ip <ip>) <load-balancer>",
      .help = add ? "Add a target to a load balancer" : "Remove a target from a load balancer",
      .run = [in, add](const base::Context& ctx, CLI& cli, const LoadBalancer& lb,
                       const cmd::Args&) -> base::Result<ActionStarted> {
        if (add) {
          return startedBy(
              startAction<&Api::AddLoadBalancerTargetWithResponse>(cli, ctx, lb.id, in->target),
              fmt::format("Target {} added to load balancer {}\n", in->text, lb.id));
        }
        return startedBy(
            startAction<&Api::RemoveLoadBalancerTargetWithResponse>(cli, ctx, lb.id, in->target),
            fmt::format("Target {} removed from load balancer {}\n", in->text, lb.id));
      },
      .flags =
          [in](cmd::Command& cmd) {
            cmd::FlagSet& f = cmd.Flags();
            f.String(&in->server, "server", 0, "", "server name or ID");
            f.String(&in->selector, "label-selector", 'l', "", "label selector");
            f.String(&in->ip, "ip", 0, "", "IP address");
            // Together these make exactly one of the three flags given, which checkTargetInput
            // relies on when it falls through to the IP case.
            cmd.MarkFlagsMutuallyExclusive({"server", "label-selector", "ip"});
            cmd.MarkFlagsOneRequired({"server", "label-selector", "ip"});
          },
      .check = [in](const cmd::Args&) { return checkTargetInput(*in); },
      .prepare = [in](const base::Context& ctx, CLI& cli,
                      const cmd::Args&) { return resolveTargetServer(ctx, cli, *in); },
  };
  // The verb is moved into the list, taking with it the lambdas that hold the shared TargetInput.
  addVerbs<LoadBalancer>(c, group, r, {std::move(v)});
}

void lbNetworkCmd(CLI& c, cmd::Command& group, const std::shared_ptr<KindOf<api::LoadBalancer>>& r,
                  bool attach) {
  // attach needs a network flag and sends it. detach takes only the load balancer and uses the
  // network it already has.
  if (attach) {
    auto network = std::make_shared<std::string>();
    Verb<LoadBalancer> v{
        .use = "attach-to-network --network <network> <load-balancer>",
        .help = "Attach a load balancer to a network",
        .run = [network](const base::Context& ctx, CLI& cli, const LoadBalancer& lb,
                         const cmd::Args&) -> base::Result<ActionStarted> {
          api::AttachLoadBalancerToNetworkJSONRequestBody body;
          // The flag value goes out as typed, whether name or ID.
          body.network = *network;
          return startedBy(
              startActionAs<&Api::AttachLoadBalancerToNetworkWithResponse>(
                  cli, ctx, "attach-to-network", lb.id, body),
              fmt::format("Load balancer {} attached to network {}\n", lb.id, *network));
        },
        .flags =
            [network](cmd::Command& cmd) {
              // 'n' gives the short form -n.
              required(cmd.Flags().String(network.get(), "network", 'n', "", "network name or ID"));
            },
    };
    addVerbs<LoadBalancer>(c, group, r, {std::move(v)});
    return;
  }
  Verb<LoadBalancer> v{
      .use = "detach-from-network <load-balancer>",
      .help = "Detach a load balancer from its network",
      .run = [](const base::Context& ctx, CLI& cli, const LoadBalancer& lb,
                const cmd::Args&) -> base::Result<ActionStarted> {
        // Checked locally so that a load balancer with no network gets an error and no request is
        // sent.
        if (!lb.network) {
          return base::Errorf("load balancer {} is not attached to a network", lb.id);
        }
        return startedBy(
            startActionAs<&Api::DetachLoadBalancerFromNetworkWithResponse>(
                cli, ctx, "detach-from-network", lb.id),
            fmt::format("Load balancer {} detached from network {}\n", lb.id, *lb.network));
      },
  };
  // Detach has no flags, so it needs no shared state.
  addVerbs<LoadBalancer>(c, group, r, {std::move(v)});
}

}  // namespace vyr::cli
