// Following an asynchronous action to its end, with progress on standard error.
#include <chrono>

#include "vyr/api/responses.h"
#include "vyr/base/duration.h"
#include "vyr/base/errors.h"
#include "vyr/base/term.h"
#include "vyr/cli/cli.h"
#include "vyr/cli/expect.h"

namespace vyr::cli {

using base::Error;

namespace {

// " (server: 42, volume: 7)", or nothing for an action without resources.
std::string describeActionResources(const api::Action& a) {
  if (a.resources.empty()) return "";
  std::string out = " (";
  for (std::size_t i = 0; i < a.resources.size(); ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("{}: {}", a.resources[i].type, a.resources[i].id);
  }
  return out + ")";
}

// Whole seconds, halves away from zero.
base::Duration roundToSecond(std::chrono::system_clock::duration d) {
  using std::chrono::seconds;
  seconds whole = std::chrono::duration_cast<seconds>(d);  // toward zero
  auto rest = d - whole;
  if (rest >= std::chrono::milliseconds(500)) whole += seconds(1);
  if (rest <= -std::chrono::milliseconds(500)) whole -= seconds(1);
  return whole;
}

class Progress {
 public:
  Progress(CLI& cli, std::string text, bool live)
      : cli_(cli), text_(std::move(text)), live_(live), start_(cli.Now()) {}

  // A report: progress when word is empty, else the final word.
  void report(const api::Action& a, std::string_view word = {}) {
    if (cli_.quiet) return;
    std::string elapsed = base::FormatDuration(roundToSecond(cli_.Now() - start_));
    std::string line;
    if (live_ && word.empty()) {
      line = fmt::format("\r{} ... {:3}% {}\x1b[K", text_, a.progress, elapsed);
    } else if (live_) {
      line = fmt::format("\r{} ... {} {}\x1b[K\n", text_, word, elapsed);
    } else if (!word.empty()) {
      line = fmt::format("{} ... {}\n", text_, word);
    } else if (last_ < 0 && last_ != a.progress) {
      line = fmt::format("{} ... {}%\n", text_, a.progress);
    }
    if (!line.empty()) cli_.Err->Write(line).Ignore();
    last_ = a.progress;
  }

  // Ends a live progress line before an error is printed.
  void breakLine() {
    if (live_) cli_.Err->Write("\n").Ignore();
  }

 private:
  CLI& cli_;
  std::string text_;
  bool live_;
  TimePoint start_;
  int64_t last_ = -1;
};

}  // namespace

bool CLI::stderrIsTerminal() const {
  return Err != nullptr && Err->Fd() >= 0 && base::IsTerminal(Err->Fd());
}

Error CLI::wait(const base::Context& ctx, const api::Action* action) {
  if (action == nullptr) return {};
  std::string resources = describeActionResources(*action);
  if (noWait) {
    if (!quiet) {
      Err->Write(fmt::format("Action {} ({}) started{}\n", action->id, action->command, resources))
          .Ignore();
    }
    return {};
  }
  auto c = API();
  if (!c.ok()) return c.error();
  if (pollInterval <= base::Duration::zero()) {
    return base::usageErrorf("--poll-interval must be positive, got {}",
                             base::FormatDuration(pollInterval));
  }
  Progress progress(*this, "Waiting for " + action->command + resources,
                    stderrIsTerminal() && !quiet);
  api::Action current = *action;
  // A ticker with the poll interval: a poll that overran its period is followed by the next
  // one at once, never by several in a row.
  auto nextTick = base::Clock::now() + pollInterval;
  for (;;) {
    if (current.status == "error") {
      progress.report(current, "failed");
      auto e = std::make_shared<base::ActionError>();
      e->ActionID = current.id;
      e->Command = current.command;
      e->Code = "action_failed";
      e->Message_ = "action failed";
      if (current.error) {
        e->Code = current.error->code;
        e->Message_ = current.error->message;
      }
      return Error(std::move(e));
    }
    if (current.status == api::ActionStatus::kSuccess) break;
    progress.report(current);
    auto now = base::Clock::now();
    if (Error e = ctx.Sleep(nextTick > now ? nextTick - now : base::Duration::zero())) {
      progress.breakLine();
      return e;
    }
    nextTick += pollInterval;
    if (nextTick < base::Clock::now()) nextTick = base::Clock::now();
    base::Result<api::GetActionPayload> payload =
        expect((*c)->GetActionWithResponse(ctx, current.id));
    if (!payload.ok()) {
      progress.breakLine();
      return payload.error();
    }
    current = std::move(payload->action);
  }
  progress.report(current, "done");
  return {};
}

}  // namespace vyr::cli
