#!/usr/bin/env bash
# The engine at the scale of a national knowledge file: builds a store of about 1 GB from the
# demonstration source and measures, on this machine, in one run:
# - the builder: wall time and peak resident memory of "quorvel-store synth --like", the size of
#   the store, and "quorvel-store check" on it;
# - the engine (bench_scale): opening the large store against opening the demonstration store;
#   Detail, a List window and a 10-item screening on each; resident memory of 100 engines on the
#   large store against one;
# - "quorvel-store diff" of the large store against a second release of it (the same products
#   with one copy in 16 complete instead of one in 4), against reading both files with cat.
# Times are taken with a warm page cache (each file is read once first): cold reads measure the
# disk, not the engine. Not part of CI: it needs about 3 GB of disk and 10 minutes.
#
# Usage: bench/scale/measure.sh [PRODUCTS (default 250000)] [BUILD DIR (default build)]
# The stores go to $QUORVEL_SCALE_DIR (default /tmp/quorvel-scale) and stay there for reruns;
# delete the folder to rebuild them.
set -euo pipefail
cd "$(dirname "$0")/../.."
products=${1:-250000}
build=${2:-build}
case "$products" in
  '' | *[!0-9]*)
    echo "usage: bench/scale/measure.sh [PRODUCTS] [BUILD DIR]" >&2
    exit 64
    ;;
esac
dir=${QUORVEL_SCALE_DIR:-/tmp/quorvel-scale}
mkdir -p "$dir"

scripts/setup
if [ ! -f "$build/CMakeCache.txt" ]; then
  scripts/build "$build"
fi
cmake --build "$build" -j"$(nproc)" --target quorvel-store bench_scale quorvel_demo_data >/dev/null
store_tool=$build/tools/store/quorvel-store
source=$build/data/demo-src/demo.json
large=$dir/large-$products.qvs
release=$dir/large-$products-next.qvs

# Runs a command and prints its wall time and peak resident memory (of the command alone).
measured() {
  python3 - "$@" <<'EOF'
import resource, subprocess, sys, time
start = time.monotonic()
code = subprocess.call(sys.argv[1:])
wall = time.monotonic() - start
peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
print(f"  {wall:.1f} s wall, peak resident {peak / 1024:.0f} MB", flush=True)
sys.exit(code)
EOF
}

echo "== Building the large store ($products products from the demonstration source)"
if [ ! -f "$large" ]; then
  measured "$store_tool" synth --like "$source" --products "$products" -o "$large"
else
  echo "  (kept from an earlier run: $large)"
fi
ls -l "$large" | awk '{ printf "  %.0f MB (%d bytes)\n", $5 / 1048576, $5 }'
echo "== Checking it against the clinical schema"
measured "$store_tool" check "$large"

echo "== The engine on it against the demonstration store"
cat "$large" >/dev/null
QUORVEL_SCALE_STORE=$large "$build/bench/bench_scale" --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_min_time=0.5

if "$store_tool" diff --help >/dev/null 2>&1; then
  echo "== Comparing two releases of it"
  if [ ! -f "$release" ]; then
    "$store_tool" synth --like "$source" --products "$products" --full-every 16 -o "$release" \
      >/dev/null
  fi
  cat "$large" "$release" >/dev/null
  start=$(date +%s.%N)
  cat "$large" "$release" >/dev/null
  read_both=$(python3 -c "print($(date +%s.%N) - $start)")
  printf "  reading both files (warm): %.2f s\n" "$read_both"
  set +e
  start=$(date +%s.%N)
  "$store_tool" diff "$large" "$release" >"$dir/diff.txt"
  code=$?
  set -e
  elapsed=$(python3 -c "print($(date +%s.%N) - $start)")
  printf "  diff: %.2f s (exit %d), %.1fx reading both files\n" "$elapsed" "$code" \
    "$(python3 -c "print($elapsed / $read_both)")"
  head -n 12 "$dir/diff.txt" | sed 's/^/    /'
  measured "$store_tool" diff "$large" "$release" >/dev/null || true
fi
