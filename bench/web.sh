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
#   - in the page, from picking the sample files to their report, 3D view
#     drawn, pictures and dump being shown (the page test only prints it: a
#     slow machine would fail an assertion on it without any fault);
#   - zarnic-export on (a) and (b), the inputs with the most cells and the
#     most faces (the largest output), and on the height field (i): whole
#     processes as above, and runs as the page runs them
#     (web_view_bench.mjs), against the native program;
#   - the 3D view's frame time for (a) and (b) in Chromium's software
#     renderer, on 2 cores and on 15 (taskset), where the machine has them.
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
b=$bench/inputs/b-largest-picture.vxl
i=$bench/inputs/i-terrain.vxl
native_export=build/web/export/zarnic-export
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
    --floor "$native" -b "$a" /dev/null \
  --case "node zarnic-export.js (a)" - node build/web/zarnic-export.js "$a" "$out/node-a.glb" \
    --floor "$native_export" "$a" "$out/native-a.glb" \
  --case "node zarnic-export.js (b)" - node build/web/zarnic-export.js "$b" "$out/node-b.glb" \
    --floor "$native_export" "$b" "$out/native-b.glb" \
  --case "node zarnic-export.js (i)" - node build/web/zarnic-export.js "$i" "$out/node-i.glb" \
    --floor "$native_export" "$i" "$out/native-i.glb")
echo "$table"
# The native program's median, from the first row's floor column.
native_ms=$(echo "$table" | awk -F'|' 'NR == 3 { gsub(/ /, "", $6); print $6 }')
export_a_ms=$(echo "$table" | awk -F'|' 'NR == 5 { gsub(/ /, "", $6); print $6 }')
export_b_ms=$(echo "$table" | awk -F'|' 'NR == 6 { gsub(/ /, "", $6); print $6 }')
export_i_ms=$(echo "$table" | awk -F'|' 'NR == 7 { gsub(/ /, "", $6); print $6 }')
cmp "$out/node-a.glb" "$out/native-a.glb"
cmp "$out/node-b.glb" "$out/native-b.glb"
cmp "$out/node-i.glb" "$out/native-i.glb"
echo
mkdir "$out/samples"
build/web/web/make_web_inputs "$out/samples" >/dev/null
node bench/web_bench.mjs --site build/web/site --input "$a" --native-ms "$native_ms" --runs "$runs" \
  --sample "$out/samples/tank.vxl" "$out/samples/tank.hva"
echo
views=(--input "(a) most voxels" "$a" "$export_a_ms" --input "(b) most faces" "$b" "$export_b_ms"
       --input "(i) terrain" "$i" "$export_i_ms")
node bench/web_view_bench.mjs --site build/web/site --runs "$runs" "${views[@]}"
for cores in 2 15; do
  if [ "$(nproc --all)" -ge "$cores" ]; then
    echo
    taskset -c "0-$((cores - 1))" node bench/web_view_bench.mjs --site build/web/site --runs "$runs" --frames-only "${views[@]}"
  fi
done
