#!/usr/bin/env bash
# Bounded HTTP load test of quorveld against nginx serving a static 4 KB file, on loopback only.
#
# Starts quorveld and nginx (Debian's nginx-light) on free loopback ports, then runs wrk with 32
# connections for a fixed number of seconds against: nginx's static file (the reference),
# quorveld's /healthz, and a Detail request (POST) on one server. Fails when any response is not
# 2xx or when quorveld's resident memory grew by more than a small margin between the end of a
# warm-up run and the end of the measured runs. Prints each figure as a ratio to nginx's.
#
# Usage: bench/load/http_load.sh [SECONDS per run (default 10)] [BUILD DIR (default build)]
# Installs wrk and nginx-light when missing (needs root or sudo); builds quorveld and
# quorvel-store in the build directory.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-10}
build=${2:-build}
connections=32
threads=2

need=()
command -v wrk >/dev/null || need+=(wrk)
[ -x /usr/sbin/nginx ] || need+=(nginx-light)
if [ ${#need[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  echo "load: installing ${need[*]}" >&2
  # Only the binary is wanted: no service may be started by the package.
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
scripts/setup
scripts/build "$build" >/dev/null

work=$(mktemp -d /tmp/quorvel-load-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# The data file: the demo file when the build has one (a product's full description), else the
# example store (a food class).
data=$build/data/demo.qvs
detail='<Request><Detail><Product reference="{05000000-0000-0000-0000-000000000001}"><Composition/><Packages/></Product></Detail></Request>'
if [ ! -f "$data" ]; then
  data=$work/example.qvs
  "$build/tools/store/quorvel-store" build data/example/example.json -o "$data" >/dev/null
  detail='<Request><Detail><FoodClass reference="{FC000000-0000-0000-0000-000000000001}"/></Detail></Request>'
fi
data=$(realpath "$data")

# nginx: two workers (one per processor here), a static 4 KB file, its access log kept like
# quorveld's.
nginx_port=$(free_port)
mkdir -p "$work/nginx/html" "$work/nginx/tmp"
head -c 4096 /dev/urandom | base64 -w 0 | head -c 4096 >"$work/nginx/html/static.txt"
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 2;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log $work/nginx/access.log;
  client_body_temp_path $work/nginx/tmp;
  proxy_temp_path $work/nginx/tmp;
  fastcgi_temp_path $work/nginx/tmp;
  uwsgi_temp_path $work/nginx/tmp;
  scgi_temp_path $work/nginx/tmp;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/nginx/html;
  }
}
CONF
# nginx's workers drop root for an unprivileged user, who must be able to read the file.
chmod -R a+rX "$work"
/usr/sbin/nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" &
pids+=($!)

quorveld_port=$(free_port)
"$build/src/host/quorveld" --listen "127.0.0.1:$quorveld_port" 2>"$work/quorveld.log" &
qpid=$!
pids+=($qpid)

for _ in $(seq 100); do
  curl -fs "http://127.0.0.1:$quorveld_port/healthz" >/dev/null 2>&1 &&
    curl -fs "http://127.0.0.1:$nginx_port/static.txt" >/dev/null 2>&1 && break
  sleep 0.1
done

q=http://127.0.0.1:$quorveld_port
creator=$(curl -fs -X POST "$q/creators" | sed 's/.*"creator":"\([^"]*\)".*/\1/')
server=$(curl -fsg -X POST --data-binary "<Initialize><DataFile path=\"$data\"/></Initialize>" \
  "$q/creators/$creator/servers" | sed 's/.*"guid":"\([^"]*\)".*/\1/')
enc() { printf '%s' "$1" | sed 's/{/%7B/g; s/}/%7D/g'; }
detail_url="$q/creators/$(enc "$creator")/servers/$(enc "$server")/xml"
printf '%s' "$detail" >"$work/detail.xml"
check=$(curl -fs -X POST --data-binary @"$work/detail.xml" "$detail_url")
case "$check" in
  *'<Xml requestName=\"Detail\"/>'*'<Detail><'*) ;;
  *) echo "load: the Detail request is not answered as expected: $check" >&2; exit 1 ;;
esac
cat >"$work/post.lua" <<LUA
wrk.method = "POST"
local f = io.open("$work/detail.xml", "rb")
wrk.body = f:read("*a")
f:close()
wrk.headers["Content-Type"] = "application/xml"
LUA

rss() { awk '/^VmRSS/ {print $2}' "/proc/$qpid/status"; }

# wrk's summary: requests per second, the 99th-percentile latency in microseconds, and the count
# of answers that were not 2xx or 3xx plus socket errors.
run() {
  local name=$1
  shift
  wrk -t"$threads" -c"$connections" -d"${seconds}s" --latency "$@" >"$work/$name.out"
  local rps p99 bad
  rps=$(awk '/^Requests\/sec:/ {print $2}' "$work/$name.out")
  p99=$(awk '$1 == "99%" {v=$2; if (v ~ /us$/) {sub(/us$/,"",v); print v}
        else if (v ~ /ms$/) {sub(/ms$/,"",v); print v*1000} else if (v ~ /s$/) {sub(/s$/,"",v); print v*1000000}}' \
        "$work/$name.out")
  bad=$(awk '/Non-2xx or 3xx responses:/ {n+=$NF} /Socket errors:/ {gsub(",",""); n+=$4+$6+$8+$10} END {print n+0}' \
        "$work/$name.out")
  echo "$name $rps $p99 $bad"
}

echo "load: $connections connections, $threads wrk threads, ${seconds}s per run, data file $data" >&2
run warmup "$detail_url" -s "$work/post.lua" >/dev/null
rss_start=$(rss)
read -r _ nginx_rps nginx_p99 nginx_bad < <(run nginx "http://127.0.0.1:$nginx_port/static.txt")
read -r _ health_rps health_p99 health_bad < <(run healthz "$q/healthz")
read -r _ detail_rps detail_p99 detail_bad < <(run detail "$detail_url" -s "$work/post.lua")
rss_end=$(rss)

printf '\n%-26s %12s %12s %8s\n' "run" "requests/s" "p99 (us)" "non-2xx"
printf '%-26s %12s %12s %8s\n' "nginx static 4 KB" "$nginx_rps" "$nginx_p99" "$nginx_bad"
printf '%-26s %12s %12s %8s\n' "quorveld /healthz" "$health_rps" "$health_p99" "$health_bad"
printf '%-26s %12s %12s %8s\n' "quorveld Detail (POST)" "$detail_rps" "$detail_p99" "$detail_bad"
echo
awk -v n="$nginx_rps" -v h="$health_rps" -v d="$detail_rps" \
    -v np="$nginx_p99" -v hp="$health_p99" -v dp="$detail_p99" 'BEGIN {
  printf "ratios to nginx (same run):\n"
  printf "  /healthz requests/s    %5.2fx  (goal >= 0.60)\n", h / n
  printf "  Detail requests/s      %5.2fx  (goal >= 0.40)\n", d / n
  printf "  /healthz p99 latency   %5.2fx  (goal <= 1.50)\n", hp / np
  printf "  Detail p99 latency     %5.2fx  (goal <= 1.50)\n", dp / np
}'
growth=$((rss_end - rss_start))
echo "quorveld resident memory: ${rss_start} kB after warm-up, ${rss_end} kB at the end (${growth} kB)"

status=0
if [ $((nginx_bad + health_bad + detail_bad)) -ne 0 ]; then
  echo "load: FAILED: some responses were not 2xx" >&2
  status=1
fi
# A little growth is allocator noise; a leak per request would show as megabytes here.
if [ "$growth" -gt 4096 ]; then
  echo "load: FAILED: quorveld's memory grew by ${growth} kB" >&2
  status=1
fi
exit $status
