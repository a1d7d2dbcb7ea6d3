// The pure parts of server metrics: the time window flags and the summary of one series.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "vyr/api/free_value.h"
#include "vyr/api/values.h"
#include "vyr/base/error.h"
#include "vyr/base/time.h"

namespace vyr::cli {

// One row of the metrics summary.
struct metricStats {
  std::string Name;
  int64_t Points = 0;
  double Min = 0;
  double Max = 0;
  double Avg = 0;
  double Last = 0;
};

// The value of --start or --end: the default when empty, now minus the duration when it
// reads as one (so a negative duration lies ahead), else an RFC 3339 date-time; anything
// else is a usage error naming the flag.
base::Result<base::Time> parseTimeFlag(std::string_view flag, std::string_view value,
                                       const base::Time& now, const base::Time& def);

// The number a sample's value stands for: a JSON number, or JSON text that reads whole as
// a 64-bit floating-point number. False for anything else.
bool sampleValue(const nlohmann::json& v, double* out);

// Points, minimum, maximum, average and last value of the usable samples of one series (a
// sample's value is its second element). A NaN value makes minimum and maximum NaN. No
// usable sample: all zero.
metricStats summarizeSeries(std::string name, const api::List<api::List<api::FreeValue>>& samples);

// Fixed-point with two decimals; the values that are no number print as "NaN", "+Inf" and
// "-Inf".
std::string fixed2(double v);

}  // namespace vyr::cli
