#!/usr/bin/env bash
# Our HTTP sender against curl: COUNT (200) sequential GETs of one URL over one kept-alive
# connection to a local server. Two figures, each the median of RUNS (7) runs:
#   whole process: each side one process, timed from start to end (loading libcurl included);
#   transfers: the first request (connect; for us also loading libcurl) and the other COUNT-1,
#   as the sender measures them in-process and as curl reports them (-w time_total).
# The target is a whole-process ratio of at most 1.2.
#   bench/http_bench.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
count=${COUNT:-200}
runs=${RUNS:-7}
cmake --build "$build" --target http_bench >/dev/null
bench=$build/tests/unit/http/http_bench

coproc SERVER { exec "$bench" serve; }
server_pid=$SERVER_PID
trap 'kill "$server_pid" 2>/dev/null || true' EXIT
read -r port <&"${SERVER[0]}"
url="http://127.0.0.1:$port/v1/load_balancer_types"
urls=()
for ((i = 0; i < count; i++)); do urls+=(-o /dev/null "$url"); done
tmp=$(mktemp -d)
trap 'kill "$server_pid" 2>/dev/null || true; rm -rf "$tmp"' EXIT

now_us() { echo $(($(date +%s%N) / 1000)); }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

for ((r = 0; r < runs; r++)); do
  s=$(now_us)
  "$bench" get "$url" "$count" 2>"$tmp/ours.$r"
  echo $(($(now_us) - s)) >>"$tmp/ours.whole"
  s=$(now_us)
  curl -s -w '%{time_total}\n' -H "Authorization: Bearer bench-token" \
    -H "User-Agent: vyr/bench" -H "Accept: application/json" "${urls[@]}" >"$tmp/curl.$r"
  echo $(($(now_us) - s)) >>"$tmp/curl.whole"
  awk '{ print $2 }' "$tmp/ours.$r" >>"$tmp/ours.first"
  awk '{ print $5 }' "$tmp/ours.$r" >>"$tmp/ours.rest"
  awk 'NR == 1 { printf "%d\n", $1 * 1e6 }' "$tmp/curl.$r" >>"$tmp/curl.first"
  awk 'NR > 1 { t += $1 } END { printf "%d\n", t * 1e6 }' "$tmp/curl.$r" >>"$tmp/curl.rest"
done

awk -v ow="$(median <"$tmp/ours.whole")" -v cw="$(median <"$tmp/curl.whole")" \
  -v of="$(median <"$tmp/ours.first")" -v cf="$(median <"$tmp/curl.first")" \
  -v orr="$(median <"$tmp/ours.rest")" -v cr="$(median <"$tmp/curl.rest")" -v n="$count" 'BEGIN {
  printf "%d GETs over one kept-alive connection, medians in ms\n", n
  printf "                  vyr sender      curl     ratio\n"
  printf "  whole process   %10.2f %9.2f %9.2f  (target <= 1.20)\n", ow / 1000, cw / 1000, ow / cw
  printf "  first request   %10.2f %9.2f\n", of / 1000, cf / 1000
  printf "  other %3d       %10.2f %9.2f %9.2f\n", n - 1, orr / 1000, cr / 1000, orr / cr
}'
