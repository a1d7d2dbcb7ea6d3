// stack draft: the provider's assistant writes or changes a stack document from a prompt.
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/resource/call.h"
#include "cli/stack/stack.h"
#include "vyr/api/responses/stacks.h"
#include "vyr/base/errors.h"
#include "vyr/base/unicode.h"
#include "vyr/base/visible.h"
#include "vyr/cli/helpers.h"

namespace vyr::cli {

using base::Error;

namespace {

// The assistant is polled at this fixed pace, whatever --poll-interval says.
constexpr base::Duration kDraftPoll = std::chrono::seconds(2);

struct DraftOptions {
  std::string location, prompt, file, out;
};

int64_t resourceCount(const StackSpec& doc) {
  if (!doc->is_object()) return 0;
  auto it = doc->find("resources");
  return it != doc->end() && it->is_array() ? static_cast<int64_t>(it->size()) : 0;
}

// The order matters: the output format and the prompt are checked first, then --file is read, so
// that a bad flag or an unreadable file fails before any request reaches the API.
Error runDraft(CLI& c, cmd::Command& self, const DraftOptions& o, const outputFlag& out) {
  const base::Context& ctx = self.Context();
  base::Result<output::OutputFormat> format = specFormat(out, o.out);
  if (!format.ok()) return format.error();
  // A prompt made only of Unicode spaces counts as empty and is refused as a usage error.
  if (base::TrimUnicodeSpace(o.prompt).empty()) {
    return base::usageError("--prompt must not be empty");
  }
  api::DraftStackJSONRequestBody body;
  // The current document is sent only when --file was given on the command line; otherwise the
  // body's spec stays at its default.
  if (self.Changed("file")) {
    base::Result<StackSpec> doc = readStackSpecFile(c, o.file);
    if (!doc.ok()) return doc.error();
    body.spec = std::move(*doc);
  }
  // The assistant's availability is asked first, so that a disabled assistant gives a plain error
  // and no draft is started.
  auto assistant = request<&Api::GetStackAssistantWithResponse>(c, ctx);
  if (!assistant.ok()) return assistant.error();
  if (!assistant->enabled) return base::NewError("the stack assistant is not available");
  body.location = o.location;
  body.prompt = o.prompt;
  auto started = request<&Api::DraftStackWithResponse>(c, ctx, body);
  if (!started.ok()) return started.error();
  api::StackDraft draft = std::move(started->draft);
  // Each round sleeps before it polls, so a draft that the start reply already reports as finished
  // costs no poll; a cancelled context or a failed poll ends the loop with that error.
  while (draft.status == api::StackDraftStatus::kRunning) {
    if (Error e = ctx.Sleep(kDraftPoll)) return e;
    auto polled = expect(call<&Api::GetStackDraftWithResponse>(c, ctx, draft.id),
                         "GET /stacks/assistant/drafts");
    if (!polled.ok()) return polled.error();
    draft = std::move(polled->draft);
  }
  // A draft that is not marked failed but has a null spec is also treated as a failure, so that a
  // null document is never written.
  if (draft.status == api::StackDraftStatus::kFailed || draft.spec.IsNull()) {
    if (draft.error) return base::Errorf("the assistant failed: {}", draft.error->message);
    return base::NewError("the assistant failed");
  }
  std::string notes;
  // The assistant's message is dropped when quiet, but problems are always listed; both go to Err
  // before the document is written, so that stdout carries the document alone.
  if (!c.quiet && draft.message && !draft.message->empty()) {
    notes = base::Visible(base::TrimUnicodeSpace(*draft.message), {.lineFeed = true, .tab = true}) +
            "\n";
  }
  for (const std::string& p : draft.problems) {
    notes += fmt::format("Problem: {}\n", base::Visible(p));
  }
  if (!notes.empty()) c.Err->Write(notes).Ignore();
  if (Error e = writeStackSpec(c, *format, o.out, draft.spec)) return e;
  // The confirmation is printed only for a file target; on stdout it would mix into the document.
  if (!o.out.empty() && o.out != "-") {
    c.printf("Document with {} written to {}\n", plural(resourceCount(draft.spec), "resource"),
             o.out);
  }
  return {};
}

}  // namespace

std::unique_ptr<cmd::Command> stackDraftCmd(CLI& c) {
  auto cmd = std::make_unique<cmd::Command>(
      "draft --location <location> --prompt <text> [--file <current>] [--out <file>]",
      "Ask the assistant to write or change a stack document");
  cmd->longDesc =
      "Ask the assistant to write or change a stack document from a description in\n"
      "plain language. Nothing is created: the document is printed (or written to\n"
      "--out), the assistant's notes go to stderr.";
  cmd->example =
      "  vyr stack draft --location lok3 --prompt \"two web servers behind a load balancer, "
      "private network\" --out web.yaml\n"
      "  vyr stack draft --location lok3 --file web.yaml --prompt \"add a 20 GB volume to each "
      "server\" --out web.yaml";
  cmd->args = exactArgs(0);
  // The options live in a shared_ptr that the run lambda also holds, so the flag targets stay
  // valid for as long as the command exists.
  auto o = std::make_shared<DraftOptions>();
  cmd::FlagSet& f = cmd->Flags();
  required(f.String(&o->location, "location", 0, "", "location"));
  required(f.String(&o->prompt, "prompt", 'p', "", "what the stack should contain"));
  f.String(&o->file, "file", 'f', "", "current document to refine, JSON or YAML");
  f.String(&o->out, "out", 0, "",
           "write the document to this file instead of stdout (.yaml/.yml writes YAML)");
  // specFormat lets an explicit -o choice win over the extension of --out.
  auto out = addOutputFlag(*cmd, "output format: json (default) or yaml");
  cmd->run = [cli = &c, o, out](cmd::Command& self, const cmd::Args&) {
    return runDraft(*cli, self, *o, *out);
  };
  return cmd;
}

}  // namespace vyr::cli
