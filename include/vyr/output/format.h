// Compact forms of values in table cells and describe lines.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vyr/base/time.h"

namespace vyr::output {

using LabelMap = std::map<std::string, std::string>;
using SystemTime = std::chrono::system_clock::time_point;

// "key=value" pairs in byte order of the keys, joined by ", "; empty for none.
std::string Labels(const LabelMap& m);
std::string Labels(const std::optional<LabelMap>& m);

// The age of t at now in one whole unit: s, m, h, d or y (365 days); a time in the future
// counts as 0s; an unset time gives the empty text.
std::string Age(const base::Time& t, const base::Time& now);
std::string Age(const base::Time& t, SystemTime now);

// t in the local time zone ("Mon Jan  2 15:04:05 UTC 2006") with its age in parentheses
// ("%s (%s ago)"); "-" for an unset time.
// The time in the local zone, and the zone's abbreviation (or +hhmm when it has none).
std::tm LocalTime(const base::Time& t, std::string* zone);

std::string Time(const base::Time& t, const base::Time& now);
std::string Time(const base::Time& t, SystemTime now);

// A byte count in binary units ("512 B", "1.5 KiB", "20 TiB").
std::string Bytes(int64_t n);

// The integer in decimal.
std::string i64(int64_t v);

// The IDs in decimal joined by ", "; empty for none.
std::string joinIDs(const std::vector<int64_t>& ids);
std::string joinIDs(const std::optional<std::vector<int64_t>>& ids);

}  // namespace vyr::output
