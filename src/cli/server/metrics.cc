// server metrics: a summary row per series, or the raw record as JSON or YAML.
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "cli/output_flag.h"
#include "cli/resource/action_call.h"
#include "cli/resource/call.h"
#include "cli/resource/kind.h"
#include "cli/server/metrics_stats.h"
#include "cli/server/server_cmds.h"
#include "vyr/base/errors.h"
#include "vyr/base/strings.h"
#include "vyr/base/visible.h"
#include "vyr/cli/helpers.h"
#include "vyr/output/format.h"
#include "vyr/output/structured.h"
#include "vyr/output/table.h"

namespace vyr::cli {

namespace {

// step 0 means no step is sent and the API chooses one; start and end hold raw flag text, parsed
// in runServerMetrics.
struct ServerMetricsOptions {
  std::string type;
  std::string start;
  std::string end;
  int64_t step = 0;
};

// RFC 3339 at the local zone's offset, to the second.
std::string localRFC3339(const base::Time& t) {
  std::string zone;
  std::tm tm = output::LocalTime(t, &zone);
  // The offset comes from tm_gmtoff of the local time at t itself, so daylight saving is honoured
  // per timestamp. Fractions of a second are dropped because only Unix seconds are kept.
  return base::Time::FromUnix(t.Unix(), 0, static_cast<int32_t>(tm.tm_gmtoff)).Format();
}

const output::Table<metricStats>& summaryTable() {
  // The table is built once, on first use, as a function-local static. The numeric columns go
  // through fixed2, so NaN and infinities print as text.
  static const output::Table<metricStats> table = output::NewTable<metricStats>({
      output::Shown<metricStats>({"series", [](const metricStats& m) { return m.Name; }}),
      output::Shown<metricStats>(
          {"points", [](const metricStats& m) { return output::i64(m.Points); }}),
      output::Shown<metricStats>({"min", [](const metricStats& m) { return fixed2(m.Min); }}),
      output::Shown<metricStats>({"avg", [](const metricStats& m) { return fixed2(m.Avg); }}),
      output::Shown<metricStats>({"max", [](const metricStats& m) { return fixed2(m.Max); }}),
      output::Shown<metricStats>({"last", [](const metricStats& m) { return fixed2(m.Last); }}),
  });
  return table;
}

// All usage errors (output choice, metric type, times) are found before the server lookup, so bad
// flags never cause an API call.
base::Error runServerMetrics(CLI& c, const base::Context& ctx, const ServerMetricsOptions& o,
                             const outputFlag& out, const std::string& ref) {
  base::Result<output::StructuredChoice> choice = out.structured();
  if (!choice.ok()) return choice.error();
  using Type = api::GetServerMetricsParamsType;
  if (!Type::Named(o.type)) {
    return base::usageErrorf("invalid --type {} (use {})", base::Quote(o.type),
                             base::JoinChoices(Type::kValues));
  }
  // now is truncated to whole seconds, so the default end and any "duration ago" values carry no
  // fraction.
  base::Time now = base::Time::FromUnix(base::Time::FromSystem(c.Now()).Unix());
  base::Result<base::Time> end = parseTimeFlag("end", o.end, now, now);
  if (!end.ok()) return end.error();
  // The default start is one hour before end, not before now. For example, --end
  // 2026-10-09T09:00:00Z without --start gives 08:00:00Z.
  base::Result<base::Time> start =
      parseTimeFlag("start", o.start, now, end->Add(-std::chrono::hours(1)));
  if (!start.ok()) return start.error();
  // Equal start and end are refused as well as a reversed range.
  if (!start->Before(*end)) return base::usageError("--start must be before --end");

  base::Result<ServerTarget> t = serverRun(c, ctx, ref);
  if (!t.ok()) return t.error();
  api::GetServerMetricsParams params;
  params.type = o.type;
  params.start = *start;
  params.end = *end;
  if (o.step > 0) params.step = o.step;
  auto payload = requestAction<&Api::GetServerMetricsWithResponse>(c, ctx, t->server.id, &params);
  if (!payload.ok()) return payload.error();
  const api::Metrics& m = payload->metrics;
  // With -o the raw metrics record is printed unsummarised.
  if (choice->structured) return output::Structured(*c.Out, choice->format, m);

  std::vector<metricStats> rows;
  // The map keeps its keys in byte order.
  for (const auto& [name, series] : m.time_series)
    rows.push_back(summarizeSeries(name, series.values));
  // The header shows the period and step from the reply, which may differ from the requested
  // values.
  std::string head = fmt::format("Server {} ({}), {} metrics\nPeriod: {} - {}, step {}s\n\n",
                                 t->server.id, base::Visible(t->server.name), o.type,
                                 localRFC3339(m.start), localRFC3339(m.end), m.step);
  if (base::Error err = c.Out->Write(head)) return err;
  return summaryTable().Render(*c.Out, rows, false, {});
}

}  // namespace

// Declares server metrics. The options and the output flag are created inside the declaration
// lambda, so each declared command has its own.
cmd::Declaration serverMetricsCmd(CLI& c, const std::shared_ptr<KindOf<api::Server>>& r) {
  return cmd::Declared(
      "metrics --type cpu|disk|network [--start <time>] [--end <time>] <server>",
      "Show a summary of server metrics", [cli = &c, r](cmd::Command& cmd) {
        cmd.args = exactArgs(1);
        cmd.complete = r->completeNames(*cli);
        cmd.example =
            "  vyr server metrics --type cpu web-1\n"
            "  vyr server metrics --type network --start 2026-10-09T08:00:00Z --end "
            "2026-10-09T09:00:00Z web-1";
        auto o = std::make_shared<ServerMetricsOptions>();
        cmd::FlagSet& f = cmd.Flags();
        required(f.String(
            &o->type, "type", 0, "",
            "metric type: " + base::JoinChoices(api::GetServerMetricsParamsType::kValues)));
        f.String(&o->start, "start", 0, "",
                 "start time (RFC 3339) or duration ago, e.g. 1h (default 1h)");
        f.String(&o->end, "end", 0, "", "end time (RFC 3339, default now)");
        f.Int(&o->step, "step", 0, 0, "seconds between points (minimum 10)");
        auto out = addOutputFlag(cmd, "output format: json or yaml (raw metrics)");
        cmd.run = [cli, o, out](cmd::Command& self, const cmd::Args& args) {
          return runServerMetrics(*cli, self.Context(), *o, *out, args[0]);
        };
      });
}

}  // namespace vyr::cli
