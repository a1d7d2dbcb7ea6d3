// The primary-ip group.
#include <fmt/format.h>

#include "cli/groups.h"
#include "cli/resource/address_ref.h"
#include "cli/resource/call.h"
#include "cli/resource/columns.h"
#include "cli/resource/lists.h"
#include "cli/resource/rdns.h"
#include "cli/resource/record.h"
#include "cli/resource/verbs.h"
#include "vyr/output/describe.h"

namespace vyr::cli {

using api::PrimaryIp;

namespace {

// Describe shows blocked and auto delete as yes/no text, and shows the assignee as a section only
// when an ID is set.
void describePrimaryIP(CLI& c, const PrimaryIp& p) {
  output::describer d(*c.Out);
  describeHead(d, p, c.Now());
  d.line("Type", "{}", p.type.str());
  d.line("IP", "{}", addressOf(p));
  d.line("Blocked", "{}", yesNo(p.blocked));
  d.line("Auto delete", "{}", yesNo(p.auto_delete));
  if (p.assignee_id) {
    d.section("Assignee", [&] {
      d.line("ID", "{}", *p.assignee_id);
      // The assignee type is always printed as server, because the record holds only an ID.
      d.line("Type", "{}", "server");
    });
  } else {
    d.line("Assignee", "{}", "Not assigned");
  }
  d.line("DNS", "{}", p.dns_ptr.value_or(""));
  d.line("Location", "{}", p.location);
  d.labels(p.labels);
}

// An absent assignee gives an empty string, and a present one gives its ID as integer text.
std::string optionalAssigneeID(const std::optional<int64_t>& id) {
  return id ? output::i64(*id) : std::string();
}

std::shared_ptr<resource<PrimaryIp>> primaryIPResource(CLI& c) {
  auto r = newResource<PrimaryIp>("primary IP", "primary-ip");
  r->table = tableOf<PrimaryIp>(
      {output::Shown(idColumn<PrimaryIp>()),
       output::Shown(column("type", &PrimaryIp::type)),
       output::Shown(nameColumn<PrimaryIp>()),
       output::Shown<PrimaryIp>({"ip", addressOf<PrimaryIp>}),
       output::Shown<PrimaryIp>({"assignee",
                                 [](const PrimaryIp& p) {
                                   // For assignee 42 this shown column reads Server 42, while the
                                   // unwrapped assignee_id column gives just 42.
                                   return p.assignee_id ? fmt::format("Server {}", *p.assignee_id)
                                                        : std::string();
                                 }}),
       {"assignee_id", [](const PrimaryIp& p) { return optionalAssigneeID(p.assignee_id); }},
       output::Shown<PrimaryIp>({"dns", [](const PrimaryIp& p) { return p.dns_ptr.value_or(""); }}),
       output::Shown(column("location", &PrimaryIp::location)),
       output::Shown<PrimaryIp>(
           {"auto_delete", [](const PrimaryIp& p) { return yesNo(p.auto_delete); }}),
       {"blocked", [](const PrimaryIp& p) { return yesNo(p.blocked); }},
       labelsColumn<PrimaryIp>(),
       createdColumn<PrimaryIp>(),
       output::Shown(ageColumn<PrimaryIp>(c.Now()))});
  r->list = listOp<&Api::ListPrimaryIpsWithResponse>();
  // A single primary IP is never fetched by ID: every reference goes through the list.
  r->get = getByNameOrAddress(*r);
  // Only list, get and describe are set on this record.
  r->describe = describePrimaryIP;
  return r;
}

}  // namespace

// The record is built first, then the standard commands are attached, then the extra verbs are
// added.
void primaryIPCmd(CLI& c, cmd::Command& group) {
  groupCmd(group);
  auto r = primaryIPResource(c);
  r->standard(c, group);
  // The reverse DNS verb takes the record, its help text and the help for its reset flag.
  Verb<PrimaryIp> setRDNS = rdnsVerb<&Api::ChangePrimaryIpDnsPtrWithResponse>(
      *r, {.help = "Set the reverse DNS entry of a primary IP",
           .resetHelp = "reset the PTR record to the default"});
  // setRDNS is the only extra verb added to the group.
  addVerbs<PrimaryIp>(c, group, r, {std::move(setRDNS)});
}

}  // namespace vyr::cli
