// Following an asynchronous action to its end, with progress on standard error.
#include <chrono>

#include "cli/expect.h"
#include "vyr/api/responses/shared.h"
#include "vyr/api/typed_client.h"
#include "vyr/base/duration.h"
#include "vyr/base/errors.h"
#include "vyr/base/term.h"
#include "vyr/base/visible.h"
#include "vyr/cli/cli.h"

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

// text then tail, shortened to less than width columns when it is wider: the text cut and
// ended with "…" so that the tail (the progress or the final word, and the elapsed time)
// stays whole, or the whole line cut when even the tail does not fit. One column stays free,
// since a line that fills the last one wraps on some terminals and loses its last character
// to the erase after it on others. A width of 0 (not known) leaves the line as it is.
std::string fitLine(std::string_view text, std::string_view tail, int width) {
  std::size_t room = width > 1 ? static_cast<std::size_t>(width - 1) : 0;
  std::string line = std::string(text) + std::string(tail);
  if (width <= 0 || base::DisplayColumns(line) <= room) return line;
  std::size_t tailColumns = base::DisplayColumns(tail);
  if (tailColumns + 1 > room) return std::string(base::CutToColumns(line, room));
  std::string_view cut = base::CutToColumns(text, room - tailColumns - 1);
  while (!cut.empty() && cut.back() == ' ') cut.remove_suffix(1);
  return std::string(cut) + "\u2026" + std::string(tail);
}

class Progress {
 public:
  // The text names the action's command and resources as the API sent them: shown in their
  // visible form, since the live line's own carriage return and erase are all it may hold.
  Progress(CLI& cli, std::string_view text, bool live)
      : cli_(cli), text_(base::Visible(text)), live_(live), start_(cli.Now()) {}

  // A report: progress when word is empty, else the final word.
  void report(const api::Action& a, std::string_view word = {}) {
    if (cli_.quiet) return;
    std::string elapsed = base::FormatDuration(roundToSecond(cli_.Now() - start_));
    std::string line;
    if (live_ && word.empty()) {
      line = "\r" + fitted(fmt::format(" ... {:3}% {}", a.progress, elapsed)) + "\x1b[K";
    } else if (live_) {
      line = "\r" + fitted(fmt::format(" ... {} {}", word, elapsed)) + "\x1b[K\n";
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
  // The live line of the text and tail, fitted to the terminal's width as it is now: a line
  // that wrapped would leave its first part behind at every rewrite.
  std::string fitted(std::string_view tail) const {
    return fitLine(text_, tail, base::TerminalColumns(cli_.Err->Fd()));
  }

  CLI& cli_;
  std::string text_;
  bool live_;
  TimePoint start_;
  int64_t last_ = -1;
};

}  // namespace

base::Result<base::Ticker> CLI::pollTicker() const {
  if (pollInterval <= base::Duration::zero()) {
    return base::usageErrorf("--poll-interval must be positive, got {}",
                             base::FormatDuration(pollInterval));
  }
  return base::Ticker(pollInterval);
}

bool CLI::stderrIsTerminal() const {
  return Err != nullptr && Err->Fd() >= 0 && base::IsTerminal(Err->Fd());
}

Error CLI::wait(const base::Context& ctx, const api::Action* action) {
  if (action == nullptr) return {};
  std::string resources = describeActionResources(*action);
  if (noWait) {
    if (!quiet) {
      Err->Write(fmt::format("Action {} ({}) started{}\n", action->id,
                             base::Visible(action->command), base::Visible(resources)))
          .Ignore();
    }
    return {};
  }
  auto c = API();
  if (!c.ok()) return c.error();
  base::Result<base::Ticker> ticker = pollTicker();
  if (!ticker.ok()) return ticker.error();
  Progress progress(*this, "Waiting for " + action->command + resources,
                    stderrIsTerminal() && !quiet);
  api::Action current = *action;
  for (;;) {
    if (current.status == api::ActionStatus::kError) {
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
    if (Error e = ticker->Wait(ctx)) {
      progress.breakLine();
      return e;
    }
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
