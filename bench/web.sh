#!/usr/bin/env bash
# zarnic -b in WebAssembly against the native program, on the input with the
# most voxels (a). Builds the web preset (build/web) and the benchmark tree
# (build/bench), then times:
#   - whole processes, alternating with the native program (bench_harness):
#     `node zarnic.js -b`, and Node.js starting and doing nothing;
#   - in one process, as the page runs it (web_bench.mjs): the module's
#     compilation alone, and a run from a fresh instance to its exit with the
#     module already compiled, in Node.js and in the page in Chromium.
#
#   - in the page, from picking the sample files to their report, pictures
#     and dump being shown (the page test only prints it: a slow machine
#     would fail an assertion on it without any fault).
#
# usage: bench/web.sh [--runs N]   (default 41, after 5 warm-up runs)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=41
if [ "${1:-}" = --runs ]; then runs=$2; fi

cmake --preset web >/dev/null
cmake --build build/web >/dev/null
bench=build/bench
cmake -S . -B "$bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZARNIC_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$bench" --target make_bench_inputs bench_harness >/dev/null
mkdir -p "$bench/inputs"
"$bench/bench/make_bench_inputs" "$bench/inputs" >/dev/null
a=$bench/inputs/a-most-voxels.vxl
native=build/web/zarnic/zarnic
out=$(mktemp -d "${TMPDIR:-/tmp}/zarnic-web-bench.XXXXXX")
trap 'rm -rf "$out"' EXIT

echo "$(nproc) cores, $(date -u '+%Y-%m-%d %H:%M') UTC, load average $(cut -d' ' -f1 /proc/loadavg), $runs runs"
echo
# The native program writes its picture to /dev/null, which it writes as
# named: what the page's programs write goes to memory, and a file replaced
# on disk would add the flush that replacing costs.
"$native" -b "$a" "$out/native.bmp" >/dev/null
node build/web/zarnic.js -b "$a" "$out/node.bmp" >/dev/null
cmp "$out/node.bmp" "$out/native.bmp"
table=$("$bench/bench/bench_harness" --runs "$runs" \
  --case "node zarnic.js -b (a)" - node build/web/zarnic.js -b "$a" /dev/null \
    --floor "$native" -b "$a" /dev/null \
  --case "Node.js start-up alone" - node -e 0 \
    --floor "$native" -b "$a" /dev/null)
echo "$table"
# The native program's median, from the first row's floor column.
native_ms=$(echo "$table" | awk -F'|' 'NR == 3 { gsub(/ /, "", $6); print $6 }')
echo
mkdir "$out/samples"
build/web/web/make_web_inputs "$out/samples" >/dev/null
node bench/web_bench.mjs --site build/web/site --input "$a" --native-ms "$native_ms" --runs "$runs" \
  --sample "$out/samples/tank.vxl" "$out/samples/tank.hva"
