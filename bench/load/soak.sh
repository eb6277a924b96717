#!/usr/bin/env bash
# Soak test of quorveld: a mixed load from many connections for a set time, on loopback only.
#
# Starts quorveld (from build/, built when missing) on the demonstration data file, makes one
# creator and one server, and records the answer each request gets alone: a Detail, a List, the
# screening and dosing showcases (Interaction) and an image as raw bytes. wrk then sends those
# requests in turn over many connections for the whole run, and every answer must be a 2xx whose
# body is byte for byte the one recorded. Meanwhile a second client makes a server, asks it a
# Detail and releases it again every second, so that opening and closing engines runs under load
# too. The daemon's resident memory (VmRSS) is sampled every second.
#
# Fails (exit 1) on any non-2xx answer, any other answer than the recorded one, any socket error
# or timeout, a failed server round, a daemon that died or did not stop cleanly on SIGTERM, or
# resident memory that grew after the warm-up (see the tolerance below). Prints a summary.
#
# Usage: bench/load/soak.sh [SECONDS (default 600, at least 30)] [BUILD DIR (default build)]
# (QUORVEL_SOAK_DATA=FILE serves FILE instead of the demonstration file.)
# Keeps the memory samples ("SECONDS KB" per line), wrk's report and the daemon's log in the
# build directory's soak/ folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-600}
case "$seconds" in
  '' | *[!0-9]*)
    echo "usage: bench/load/soak.sh [SECONDS] [BUILD DIR]" >&2
    exit 64
    ;;
esac
if [ "$seconds" -lt 30 ]; then
  echo "soak: a run needs at least 30 seconds (warm-up and two memory windows)" >&2
  exit 64
fi
build=${2:-build}
connections=48
threads=2
# A request that takes longer than this under load counts as failed.
timeout=5s

scripts/setup
if [ ! -x "$build/src/host/quorveld" ] || [ ! -f "$build/data/demo.qvs" ]; then
  if [ -f "$build/CMakeCache.txt" ]; then
    cmake --build "$build" -j"$(nproc)" --target quorveld quorvel_demo_data >/dev/null
  else
    scripts/build "$build" >/dev/null
  fi
fi
# QUORVEL_SOAK_DATA names another data file to serve (the demonstration's products must be in
# it, such as a store grown by bench/scale/measure.sh).
data=$(realpath "${QUORVEL_SOAK_DATA:-$build/data/demo.qvs}")
requests=$(realpath data/demo/requests)

out=$build/soak
mkdir -p "$out"
rm -f "$out/rss.txt" "$out/wrk.txt" "$out/quorveld.log" "$out/churn-failures.txt"
work=$(mktemp -d /tmp/quorvel-soak-XXXXXX)
pids=()
qpid=""
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ -n "$qpid" ] && kill "$qpid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Port 0: the daemon picks a free port and logs it. Confined to the data folder, as deployed.
"$build/src/host/quorveld" --listen 127.0.0.1:0 --data-dir "$(dirname "$data")" --quiet \
  2>"$out/quorveld.log" &
qpid=$!
address=""
for _ in $(seq 100); do
  address=$(sed -n 's/.*"event":"listening","detail":"\([^"]*\)".*/\1/p' "$out/quorveld.log")
  [ -n "$address" ] && break
  sleep 0.1
done
if [ -z "$address" ]; then
  echo "soak: quorveld did not start:" >&2
  cat "$out/quorveld.log" >&2
  exit 1
fi
q=http://$address

enc() { printf '%s' "$1" | sed 's/{/%7B/g; s/}/%7D/g'; }
creator=$(curl -fs -X POST "$q/creators" | sed 's/.*"creator":"\([^"]*\)".*/\1/')
initialize="<Initialize><DataFile path=\"$data\"/></Initialize>"
server=$(curl -fs -X POST --data-binary "$initialize" "$q/creators/$(enc "$creator")/servers" |
  sed 's/.*"guid":"\([^"]*\)".*/\1/')
base=/creators/$(enc "$creator")/servers/$(enc "$server")

# name, path, Accept header, request file; the answers alone become the expected bodies.
mix=(
  "detail $base/xml application/json detail-product.xml"
  "list $base/xml application/json list-products-by-name.xml"
  "screening $base/xml application/json screening-showcase.xml"
  "dosing $base/xml application/json dosing-showcase.xml"
  "image $base/binary image/png image.xml"
)
lua_requests=""
for entry in "${mix[@]}"; do
  read -r name path accept file <<<"$entry"
  status=$(curl -s -o "$work/$name.expected" -w '%{http_code}' -H "Accept: $accept" \
    -X POST --data-binary @"$requests/$file" "$q$path")
  if [ "$status" != 200 ] || grep -q 'Exception' "$work/$name.expected"; then
    echo "soak: $name is not answered as expected alone ($status):" >&2
    head -c 600 "$work/$name.expected" >&2
    echo >&2
    exit 1
  fi
  lua_requests+="  {\"$path\", \"$accept\", \"$requests/$file\", \"$work/$name.expected\"},
"
done

cat >"$work/mix.lua" <<LUA
-- Sends the requests in turn on each wrk thread and checks each answer against the ones the
-- daemon gave alone. Answers are told apart by their bodies: any 2xx with a body that is not one
-- of them counts as a failure, as does any status outside 2xx.
local mix = {
$lua_requests}
local function slurp(path)
  local f = assert(io.open(path, "rb"))
  local text = f:read("*a")
  f:close()
  return text
end
local prepared, expected = {}, {}
local next_request = 0
failures, answers, first_bad = 0, 0, ""

function init(args)
  for i, m in ipairs(mix) do
    prepared[i] = wrk.format("POST", m[1],
      {["Content-Type"] = "application/xml", ["Accept"] = m[2]}, slurp(m[3]))
    expected[slurp(m[4])] = true
  end
end

function request()
  next_request = next_request % #prepared + 1
  return prepared[next_request]
end

function response(status, headers, body)
  answers = answers + 1
  if status < 200 or status > 299 or not expected[body] then
    failures = failures + 1
    if first_bad == "" then first_bad = status .. " " .. string.sub(body or "", 1, 300) end
  end
end

local all = {}
function setup(thread)
  table.insert(all, thread)
end

function done(summary, latency, requests)
  local f, a, bad = 0, 0, ""
  for _, t in ipairs(all) do
    f = f + t:get("failures")
    a = a + t:get("answers")
    if bad == "" then bad = t:get("first_bad") end
  end
  local e = summary.errors
  io.write(string.format("soak-result requests=%d answers=%d failures=%d socket_errors=%d\n",
    summary.requests, a, f, e.connect + e.read + e.write + e.timeout))
  io.write(string.format("soak-latency p50_ms=%.2f p99_ms=%.2f max_ms=%.2f\n",
    latency:percentile(50) / 1000, latency:percentile(99) / 1000, latency.max / 1000))
  if bad ~= "" then io.write("soak-first-bad " .. bad .. "\n") end
end
LUA

rss() { awk '/^VmRSS/ {print $2}' "/proc/$qpid/status" 2>/dev/null || true; }

# One memory sample a second, with the seconds since the load began.
start=$(date +%s%N)
(
  while kill -0 "$qpid" 2>/dev/null; do
    kb=$(rss)
    [ -n "$kb" ] && echo "$((($(date +%s%N) - start) / 1000000000)) $kb" >>"$out/rss.txt"
    sleep 1
  done
) &
pids+=($!)

# A server made, asked and released every second; each failed step is one line in the file.
(
  : >"$out/churn-failures.txt"
  creators="$q/creators/$(enc "$creator")/servers"
  while :; do
    made=$(curl -s -m 10 -X POST --data-binary "$initialize" "$creators" || true)
    guid=$(printf '%s' "$made" | sed -n 's/.*"guid":"\([^"]*\)".*/\1/p')
    if [ -z "$guid" ]; then
      echo "create: $made" >>"$out/churn-failures.txt"
    else
      status=$(curl -s -m 10 -o "$work/churn.answer" -w '%{http_code}' -X POST \
        --data-binary @"$requests/detail-product.xml" "$creators/$(enc "$guid")/xml" || true)
      cmp -s "$work/churn.answer" "$work/detail.expected" ||
        echo "detail on a new server: $status" >>"$out/churn-failures.txt"
      status=$(curl -s -m 10 -o /dev/null -w '%{http_code}' -X DELETE \
        "$creators/$(enc "$guid")" || true)
      if [ "$status" = 200 ]; then
        echo "$guid" >>"$work/churn-rounds.txt"
      else
        echo "release: $status" >>"$out/churn-failures.txt"
      fi
    fi
    sleep 1
  done
) &
churn=$!
pids+=($churn)

echo "soak: ${seconds}s, $connections connections on $threads wrk threads, against $address" >&2
status=0
wrk -t"$threads" -c"$connections" -d"${seconds}s" --timeout "$timeout" --latency \
  -s "$work/mix.lua" "$q$base/xml" >"$out/wrk.txt" 2>&1 || status=$?
kill "$churn" 2>/dev/null || true
wait "$churn" 2>/dev/null || true
if [ "$status" -ne 0 ]; then
  echo "soak: wrk failed ($status):" >&2
  cat "$out/wrk.txt" >&2
fi

# The daemon must still be there and answer, then stop cleanly.
alive=yes
if ! kill -0 "$qpid" 2>/dev/null || ! curl -fs -m 5 "$q/healthz" >/dev/null; then alive=no; fi
rss_final=$(rss)
kill -TERM "$qpid" 2>/dev/null || true
exit_code=0
wait "$qpid" 2>/dev/null || exit_code=$?
qpid=""

read -r total answers failures socket_errors < <(sed -n \
  's/^soak-result requests=\([0-9]*\) answers=\([0-9]*\) failures=\([0-9]*\) socket_errors=\([0-9]*\).*/\1 \2 \3 \4/p' \
  "$out/wrk.txt") || true
total=${total:-0} answers=${answers:-0} failures=${failures:-0} socket_errors=${socket_errors:-0}
rps=$(awk '/^Requests\/sec:/ {print $2}' "$out/wrk.txt")
churn_failures=$(wc -l <"$out/churn-failures.txt")
churn_rounds=$(cat "$work/churn-rounds.txt" 2>/dev/null | wc -l)

# Memory. The warm-up is the first 20% of the run or 10 s, whichever is longer: by then every
# serving thread has its allocator arena at the size the largest answers need, and every page of
# the data file the mix reads is resident. Each window is the last 10% of the run (at least 5 s);
# the median of the window right after the warm-up is compared with the median of the last one.
# Tolerance: 4 MiB or 3% of the warmed-up size, whichever is larger. Between windows the glibc
# arenas of the serving threads move by a few hundred kB as answers of different sizes meet, and
# the server made and released every second may leave its last store's pages and parser buffers
# behind (up to about 1 MiB). A leak of 20 bytes per request at the rates seen here (about 5000
# requests/s on two processors) adds 4 MiB in the 40 s between the two windows of a 60-second
# run; the 600-second run catches leaks ten times smaller.
read -r rss_start rss_warm rss_end growth limit < <(awk -v s="$seconds" '
  function median(list, n,    i, j, t) {
    for (i = 2; i <= n; i++) for (j = i; j > 1 && list[j-1] > list[j]; j--) {
      t = list[j]; list[j] = list[j-1]; list[j-1] = t
    }
    return n == 0 ? 0 : (n % 2 ? list[(n+1)/2] : int((list[n/2] + list[n/2+1]) / 2))
  }
  NR == 1 { first = $2 }
  {
    warm = s * 0.2 > 10 ? s * 0.2 : 10
    window = s * 0.1 > 5 ? s * 0.1 : 5
    if ($1 >= warm && $1 < warm + window) a[++na] = $2
    if ($1 >= s - window && $1 <= s) b[++nb] = $2
  }
  END {
    w = median(a, na); e = median(b, nb)
    limit = w * 0.03 > 4096 ? int(w * 0.03) : 4096
    print first + 0, w, e, e - w, limit
  }' "$out/rss.txt")

echo
echo "soak summary (${seconds}s, $connections connections, data file $data)"
printf '  %-34s %s\n' "requests answered" "$answers (of $total sent)"
printf '  %-34s %s\n' "failed answers" "$failures"
printf '  %-34s %s\n' "socket errors and timeouts" "$socket_errors"
printf '  %-34s %s\n' "requests/s" "$rps"
printf '  %-34s %s\n' "latency" "$(sed -n 's/^soak-latency //p' "$out/wrk.txt")"
printf '  %-34s %s\n' "servers made, asked and released" "$churn_rounds ($churn_failures failed)"
printf '  %-34s %s kB\n' "resident memory at start" "$rss_start"
printf '  %-34s %s kB\n' "after warm-up (median)" "$rss_warm"
printf '  %-34s %s kB\n' "at the end (median)" "$rss_end"
printf '  %-34s %s kB (limit %s kB)\n' "growth after warm-up" "$growth" "$limit"
printf '  %-34s %s\n' "after the load" "$([ -n "$rss_final" ] && echo "$rss_final kB" || echo gone)"
printf '  %-34s %s\n' "memory samples" "$out/rss.txt"

fail() {
  echo "soak: FAILED: $*" >&2
  status=1
}
[ "$total" -gt 0 ] || fail "no request was answered"
[ "$failures" -eq 0 ] || fail "$failures answers were not the expected 2xx ($(sed -n 's/^soak-first-bad //p' "$out/wrk.txt" | head -c 200))"
[ "$socket_errors" -eq 0 ] || fail "$socket_errors socket errors or timeouts"
[ "$answers" -eq "$total" ] || fail "$((total - answers)) requests got no answer"
[ "$churn_failures" -eq 0 ] || fail "$churn_failures server rounds failed: $(head -n 3 "$out/churn-failures.txt")"
[ "$alive" = yes ] || fail "quorveld died or stopped answering: $(tail -n 5 "$out/quorveld.log")"
[ "$exit_code" -eq 0 ] || fail "quorveld exited with $exit_code on SIGTERM"
[ "$growth" -le "$limit" ] || fail "resident memory grew by $growth kB after the warm-up"
exit $status
