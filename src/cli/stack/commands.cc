// The stack group's own commands: create, update, plan, apply, delete and topology.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/resource/call.h"
#include "cli/resource/create.h"
#include "cli/resource/kind.h"
#include "cli/stack/stack.h"
#include "vyr/api/member.h"
#include "vyr/api/responses/stacks.h"
#include "vyr/base/errors.h"
#include "vyr/base/strings.h"
#include "vyr/cli/detailed_exitcode.h"
#include "vyr/cli/helpers.h"
#include "vyr/output/structured.h"

namespace vyr::cli {

using base::Error;
using StackRecord = std::shared_ptr<KindOf<api::Stack>>;

namespace {

// The create command's flag values. The flags callback writes them and the run callback reads
// them, both through one shared_ptr that each lambda captures, so they outlive stackCreateCmd's
// frame.
struct StackCreateOptions {
  std::string name, location, file, description;
};

// Builds the create request from the flags and the call's labels and sends it through createOne.
// It returns the new stack's id, with the stack itself as the structured output; any failure of
// reading or sending is returned unchanged.
base::Result<Created> runStackCreate(const CreateCall& in, const StackCreateOptions& o) {
  api::CreateStackJSONRequestBody body;
  // Changed tests whether --file was given at all, so body.spec stays default when it is absent. A
  // given path is read even when empty, and "-" reads standard input.
  if (in.self.Changed("file")) {
    base::Result<StackSpec> doc = readStackSpecFile(in.cli, o.file);
    if (!doc.ok()) return doc.error();
    body.spec = std::move(*doc);
  }
  body.name = o.name;
  body.location = o.location;
  // An empty description is left out of the body instead of being sent as an empty text.
  if (!o.description.empty()) body.description = o.description;
  body.labels = in.labels;
  auto created = createOne<&Api::CreateStackWithResponse>(in.cli, in.ctx, body);
  if (!created.ok()) return created.error();
  return Created{.id = created->id, .structured = Item::Of(std::move(*created))};
}

// The payload of a plan's, an apply's or a deletion's reply. With --detailed-exitcode the
// exit code tells whether the plan has changes, which a reply without the plan or its items
// cannot tell (its record reads as an empty plan): such a reply is unexpected then.
template <class R>
base::Result<typename R::Payload> expectPlan(R& reply, bool detailed) {
  // The check is made only with --detailed-exitcode and a payload present. A reply whose body
  // lacks the plan's items would otherwise read as an empty plan and exit 0, even though changes
  // may be pending.
  if (detailed && reply.payload() && !api::MemberGiven(reply.Body, {"plan", "items"})) {
    return unexpectedResponse(R::kOperation, reply.HTTPResponse.status);
  }
  // Without a payload, expect turns the HTTP response into the operation's error. Otherwise the
  // payload is moved out of the reply.
  auto got = expect(reply.payload(), &reply.HTTPResponse, R::kOperation);
  if (!got.ok()) return got.error();
  return std::move(*reply.payload());
}

// Sends an apply or a deletion; a failure first shows the plan's error details it carries.
template <class R>
base::Result<typename R::Payload> sendChange(CLI& c, base::Result<R> reply, bool detailed = false) {
  // A failed apply or deletion may carry the plan's errors. They are printed before the error is
  // returned, so the user sees why it was refused.
  if (!reply.ok()) {
    printPlanErrors(c, reply.error());
    return reply.error();
  }
  // Deletion calls this without the flag, so the missing-items check applies only to apply.
  return expectPlan(*reply, detailed);
}

// For scripts that ask with --detailed-exitcode: a plan with any item is a change, told by
// exit code 2 and no further line. Without the flag, success.
Error changesExit(bool detailed, const api::StackPlan& plan) {
  // For example, a plan with 3 items under --detailed-exitcode yields ExitStatus 2. An empty plan,
  // or no flag, yields success.
  if (detailed && !plan.items.empty()) return base::MakeError<base::ExitStatus>(2);
  return {};
}

}  // namespace

cmd::Declaration stackCreateCmd(CLI& c, const Kind& k) {
  // One options object is shared by the flags lambda, which binds the flags to its fields, and the
  // run lambda, which reads them.
  auto o = std::make_shared<StackCreateOptions>();
  return createCmd(
      c, k,
      {.use = "create --name <name> --location <location> [--file <spec.json|yaml>] [options]",
       .help = "Create a stack (a draft until applied)",
       .run = [o](const CreateCall& in) { return runStackCreate(in, *o); },
       .flags =
           [o](cmd::Command& cmd) {
             cmd::FlagSet& f = cmd.Flags();
             // Name and location are both required; file and description are optional.
             required(f.String(&o->name, "name", 0, "", "stack name"));
             required(f.String(&o->location, "location", 0, "", "location"));
             f.String(&o->file, "file", 'f', "", "stack document, JSON or YAML (use - for stdin)");
             f.String(&o->description, "description", 0, "", "description");
           },
       .noWait = false,
       .structured = true,
       .example = "  vyr stack create --name web --location lok3 --file web.yaml\n"
                  "  vyr stack topology --location lok3 > current.json && vyr stack create "
                  "--name all --location lok3 --file current.json"});
}

std::unique_ptr<cmd::Command> stackUpdateCmd(CLI& cli, StackRecord r) {
  auto cmd = std::make_unique<cmd::Command>(
      "update [--file <spec.json|yaml>] [--name <name>] [--description <text>] <stack>",
      "Update a stack's document, name or description");
  cmd->longDesc =
      "Update a stack's document, name or description. Run 'vyr stack apply' to make the "
      "resources match.";
  cmd->args = exactArgs(1);
  // Completion of the single stack argument comes from the names r can complete.
  cmd->complete = r->completeNames(cli);
  struct UpdateOptions {
    std::string file, name, description;
  };
  auto o = std::make_shared<UpdateOptions>();
  cmd::FlagSet& f = cmd->Flags();
  f.String(&o->file, "file", 'f', "", "new stack document, JSON or YAML (use - for stdin)");
  f.String(&o->name, "name", 0, "", "new name");
  f.String(&o->description, "description", 0, "", "new description");
  // cli is captured by pointer, so the CLI must outlive the command; r and o are shared and kept
  // alive by the lambda.
  cmd->run = [p = &cli, r, o](cmd::Command& self, const cmd::Args& args) -> Error {
    CLI& c = *p;
    api::UpdateStackJSONRequestBody body;
    if (self.Changed("file")) {
      base::Result<StackSpec> doc = readStackSpecFile(c, o->file);
      if (!doc.ok()) return doc.error();
      body.spec = std::move(*doc);
    }
    // The description uses Changed, so an explicit --description "" is sent and clears it. The
    // name is sent only when non-empty, so it cannot be cleared this way.
    bool description = self.Changed("description");
    // This check runs before the lookup, so a call with nothing to change fails as a usage error
    // without any request. A null body.spec means no --file was given.
    if (o->name.empty() && !description && body.spec.IsNull()) {
      return base::usageError("nothing to update: pass --file, --name or --description");
    }
    // args[0] is resolved to a stack through r; the update and the message then use its id, not
    // the argument as typed.
    base::Result<api::Stack> s = r->lookup(self.Context(), c, args[0]);
    if (!s.ok()) return s.error();
    if (!o->name.empty()) body.name = o->name;
    if (description) body.description = o->description;
    if (Error e = updateStack(c, self.Context(), s->id, body)) return e;
    c.printf("Stack {} updated\n", s->id);
    return {};
  };
  return cmd;
}

std::unique_ptr<cmd::Command> stackPlanCmd(CLI& cli, StackRecord r) {
  auto cmd = std::make_unique<cmd::Command>("plan <stack>",
                                            "Show what applying a stack would do and cost");
  cmd->longDesc =
      "Show what applying a stack would create, update and delete, and the monthly cost before "
      "and after.\n\nColumns: " +
      base::Join(planTable().ColumnNames(), ", ");
  cmd->args = exactArgs(1);
  cmd->complete = r->completeNames(cli);
  auto out = addOutputFlag(*cmd);
  auto detailed = addDetailedExitcodeFlag(*cmd, "the plan");
  cmd->run = [p = &cli, r, out, detailed](cmd::Command& self, const cmd::Args& args) -> Error {
    CLI& c = *p;
    // Output options are parsed first, so a bad --output value fails before any request is sent.
    base::Result<output::Options> opts = out->options();
    if (!opts.ok()) return opts.error();
    base::Result<api::Stack> s = r->lookup(self.Context(), c, args[0]);
    if (!s.ok()) return s.error();
    auto reply = call<&Api::PlanStackWithResponse>(c, self.Context(), s->id);
    if (!reply.ok()) return reply.error();
    // With --detailed-exitcode, a reply without the plan's items is an unexpected response here,
    // before anything is printed.
    auto planned = expectPlan(*reply, *detailed);
    if (!planned.ok()) return planned.error();
    const api::StackPlan& plan = planned->plan;
    // The table format goes through renderPlan; every other format writes the whole plan
    // structured to Out.
    if (opts->Format == output::OutputFormat::kTable) {
      if (Error e = renderPlan(c, *opts, plan)) return e;
    } else if (Error e = output::Structured(*c.Out, opts->Format, plan)) {
      return e;
    }
    // Reported after the whole plan was printed, in every format.
    if (!plan.errors.empty()) {
      // For example, two plan errors give "stack <id> cannot be applied: 2 errors". This error
      // takes precedence over the change exit code 2.
      return base::Errorf("stack {} cannot be applied: {}", s->id,
                          plural(static_cast<int64_t>(plan.errors.size()), "error"));
    }
    return changesExit(*detailed, plan);
  };
  return cmd;
}

std::unique_ptr<cmd::Command> stackApplyCmd(CLI& cli, StackRecord r) {
  auto cmd = std::make_unique<cmd::Command>(
      "apply [--wait] <stack>",
      "Apply a stack: create, update and delete resources to match its document");
  cmd->args = exactArgs(1);
  cmd->complete = r->completeNames(cli);
  // The wait flag lives in a shared bool, so the Bool flag's pointer stays valid for as long as
  // the run lambda holds it.
  auto wait = std::make_shared<bool>(false);
  cmd->Flags().Bool(wait.get(), "wait", 'w', false,
                    "follow the apply until it finishes, printing progress");
  auto detailed = addDetailedExitcodeFlag(*cmd, "the applied plan");
  cmd->run = [p = &cli, r, wait, detailed](cmd::Command& self, const cmd::Args& args) -> Error {
    CLI& c = *p;
    const base::Context& ctx = self.Context();
    base::Result<api::Stack> s = r->lookup(ctx, c, args[0]);
    if (!s.ok()) return s.error();
    // sendChange prints any plan errors carried by a failed call. With --detailed-exitcode, it
    // also refuses a reply whose plan has no items.
    auto applied = sendChange(c, call<&Api::ApplyStackWithResponse>(c, ctx, s->id), *detailed);
    if (!applied.ok()) return applied.error();
    // The counts of the applied plan are printed before following, so they appear even if
    // following fails.
    c.printf("Applying stack {}: {}\n", s->id, planCounts(applied->plan));
    if (*wait) {
      // Following uses the stack from the apply reply. Its last argument is false here, whereas
      // the delete command passes true.
      if (Error e = followStack(c, ctx, applied->stack, false)) return e;
    } else {
      c.printf("Follow it with 'vyr stack describe {}'\n", s->id);
    }
    // Even after waiting, a plan with items still ends in exit code 2 under --detailed-exitcode.
    return changesExit(*detailed, applied->plan);
  };
  return cmd;
}

std::unique_ptr<cmd::Command> stackDeleteCmd(CLI& cli, StackRecord r) {
  auto cmd = std::make_unique<cmd::Command>("delete [--keep-resources] [--wait] <stack>",
                                            "Delete a stack and its resources");
  cmd->longDesc =
      "Delete a stack and every resource it created. With --keep-resources the resources stay "
      "and only the stack goes.";
  cmd->args = exactArgs(1);
  cmd->complete = r->completeNames(cli);
  struct DeleteOptions {
    bool keep = false, wait = false;
  };
  // Both delete flags share one options object with the run lambda.
  auto o = std::make_shared<DeleteOptions>();
  cmd->Flags().Bool(&o->keep, "keep-resources", 0, false,
                    "keep the stack's resources, only delete the stack");
  cmd->Flags().Bool(&o->wait, "wait", 'w', false,
                    "follow the deletion until it finishes, printing progress");
  cmd->run = [p = &cli, r, o](cmd::Command& self, const cmd::Args& args) -> Error {
    CLI& c = *p;
    const base::Context& ctx = self.Context();
    base::Result<api::Stack> s = r->lookup(ctx, c, args[0]);
    if (!s.ok()) return s.error();
    api::DeleteStackParams params;
    // keep_resources is set only when the flag is given; otherwise it stays unset in the request.
    if (o->keep) params.keep_resources = true;
    // No detailed flag is passed, so expectPlan only checks that the reply has a payload.
    auto deleted = sendChange(c, call<&Api::DeleteStackWithResponse>(c, ctx, s->id, &params));
    if (!deleted.ok()) return deleted.error();
    // Keeping the resources ends the command here: no plan counts are printed and nothing is
    // followed, even with --wait.
    if (o->keep) {
      c.printf("Stack {} deleted, its resources were kept\n", s->id);
      return {};
    }
    // A deletion reply may carry no plan; the counts line is printed only when it does.
    if (deleted->plan) c.printf("Deleting stack {}: {}\n", s->id, planCounts(*deleted->plan));
    if (o->wait) return followStack(c, ctx, deleted->stack, true);
    c.printf("Follow it with 'vyr stack describe {}'\n", s->id);
    return {};
  };
  return cmd;
}

std::unique_ptr<cmd::Command> stackTopologyCmd(CLI& cli) {
  auto cmd = std::make_unique<cmd::Command>(
      "topology --location <location> [--out <file>]",
      "Print the project's existing resources in a location as a stack document");
  cmd->longDesc =
      "Print the project's existing resources in a location as a stack document.\n\n"
      "Nothing is linked to a stack: create one from the document to manage new\n"
      "copies of the resources, or use it as a starting point for 'vyr stack draft'.";
  cmd->args = exactArgs(0);
  struct TopologyOptions {
    std::string location, out;
  };
  auto o = std::make_shared<TopologyOptions>();
  // Location is required; --out is optional, and an empty value means standard output.
  required(cmd->Flags().String(&o->location, "location", 0, "", "location"));
  cmd->Flags().String(&o->out, "out", 0, "",
                      "write the document to this file instead of stdout (.yaml/.yml writes YAML)");
  auto out = addOutputFlag(*cmd, "output format: json (default) or yaml");
  cmd->run = [p = &cli, o, out](cmd::Command& self, const cmd::Args&) -> Error {
    CLI& c = *p;
    // The format comes from -o when given, else from --out's extension. A bad choice fails before
    // any request is sent.
    base::Result<output::OutputFormat> format = specFormat(*out, o->out);
    if (!format.ok()) return format.error();
    api::GetStackTopologyParams params;
    params.location = o->location;
    auto topology = request<&Api::GetStackTopologyWithResponse>(c, self.Context(), &params);
    if (!topology.ok()) return topology.error();
    // With --out empty or "-" the document goes to Out. Otherwise the file is replaced whole, so a
    // failed write leaves the old file as it was.
    return writeStackSpec(c, *format, o->out, topology->spec);
  };
  return cmd;
}

}  // namespace vyr::cli
