#!/usr/bin/env bash
# Builds a Release tree in build/bench, writes the worst-case inputs, times
# every command as a whole process against its floor and prints the table,
# then runs the micro-benchmarks.
#
#   bench/run.sh [--runs N] [--warmup N] [--no-micro]
#
# Outputs go to a fresh folder under ${TMPDIR:-/tmp}, removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
. .ci/lib.sh

runs=41
warmup=5
micro=1
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --warmup) warmup="$2"; shift 2 ;;
    --no-micro) micro=0; shift ;;
    *) echo "usage: bench/run.sh [--runs N] [--warmup N] [--no-micro]" >&2; exit 2 ;;
  esac
done

# Debian packages the build needs; apt is asked only when one is missing.
ensure_packages cmake ninja-build g++ libbenchmark-dev time

build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZARNIC_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" >/dev/null

zarnic=$build/zarnic/zarnic
hvadump=$build/hvadump/hvadump
exporter=$build/export/zarnic-export
inputs=$build/inputs
mkdir -p "$inputs"
"$build/bench/make_bench_inputs" "$inputs" >/dev/null

out=$(mktemp -d "${TMPDIR:-/tmp}/zarnic-bench.XXXXXX")
trap 'rm -rf "$out"' EXIT

# A busy machine pulls every ratio towards 1, as waiting for a processor
# swamps the work itself; the load average says how busy it was.
echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), $(date -u '+%Y-%m-%d %H:%M UTC'), load average $(cut -d' ' -f1-3 /proc/loadavg)"
for program in "$zarnic" "$hvadump" "$exporter"; do
  needed=$(readelf -d "$program" 2>/dev/null | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
  echo "$(basename "$program") loads: ${needed:-no shared library}"
done
echo "Whole processes, $runs alternating pairs after $warmup warm-up pairs; ratio = program / floor, median of the pairs."
echo

a=$inputs/a-most-voxels.vxl
b=$inputs/b-largest-picture.vxl
c=$inputs/c-shared-tables.vxl
d=$inputs/d-rotations
e=$inputs/e-random-bits
i=$inputs/i-terrain.vxl

# The exporter's floor is a copy of the very file it writes, made once here.
"$exporter" "$a" "$out/ref-a.glb" >/dev/null
"$exporter" "$b" "$out/ref-b.glb" >/dev/null
"$exporter" "$i" "$out/ref-i.glb" >/dev/null

# Every output is a new file here, as the floor's copy is: each is removed
# before each run (--new), outside the timing.
"$build/bench/bench_harness" --runs "$runs" --warmup "$warmup" \
  --case "zarnic -b (a)" 1.4 "$zarnic" -b "$a" "$out/a.bmp" --new "$out/a.bmp" --floor cp "$a" "$out/copy-a" --new "$out/copy-a" \
  --case "zarnic -b (b)" 1.95 "$zarnic" -b "$b" "$out/b.bmp" --new "$out/b.bmp" --floor cp "$b" "$out/copy-b" --new "$out/copy-b" \
  --case "zarnic -e (a)" 1.2 "$zarnic" -e "$a" "$out/a-e.vxl" --new "$out/a-e.vxl" --floor cp "$a" "$out/copy-a" --new "$out/copy-a" \
  --case "zarnic -r 2 (a)" 1.2 "$zarnic" -r 2 "$a" "$out/a-r.vxl" --new "$out/a-r.vxl" --floor cp "$a" "$out/copy-a" --new "$out/copy-a" \
  --case "zarnic -j (a) (b)" 1.2 "$zarnic" -j "$a" "$b" "$out/ab.vxl" --new "$out/ab.vxl" --floor cat "$a" "$b" ">$out/ab-cat" --new "$out/ab-cat" \
  --case "zarnic -i (b)" 1.2 "$zarnic" -i "$b" --floor cat "$b" \
  --case "zarnic -i (c)" 6 "$zarnic" -i "$c" --floor cat "$c" \
  --case "hvadump (d)" 0.0333 "$hvadump" "$d.hva" ">$out/d.txt" --new "$out/d.txt" --floor od -A n -t f4 -v "$d.f32" ">$out/d.od" --new "$out/d.od" \
  --case "hvadump (e)" 0.0333 "$hvadump" "$e.hva" ">$out/e.txt" --new "$out/e.txt" --floor od -A n -t f4 -v "$e.f32" ">$out/e.od" --new "$out/e.od" \
  --case "zarnic-export (a) .glb" 2.5 "$exporter" "$a" "$out/a.glb" --new "$out/a.glb" --floor cp "$out/ref-a.glb" "$out/copy-a.glb" --new "$out/copy-a.glb" \
  --case "zarnic-export (b) .glb" 2.5 "$exporter" "$b" "$out/b.glb" --new "$out/b.glb" --floor cp "$out/ref-b.glb" "$out/copy-b.glb" --new "$out/copy-b.glb" \
  --case "zarnic-export (i) .glb" 2.5 "$exporter" "$i" "$out/i.glb" --new "$out/i.glb" --floor cp "$out/ref-i.glb" "$out/copy-i.glb" --new "$out/copy-i.glb"

# What merging leaves of the faces of the worst cases.
"$build/bench/export_counts" "$a" "$b" "$i"

# The files made to keep the exporter busy, (f) and (g), and the full grid
# (h), which must still be written: one run each, refused or not, its wall
# time, peak memory and exit status. A ratio to a floor means nothing for a
# refusal.
echo
echo "Files made to keep the exporter busy, one run each:"
time_once() {
  local label=$1
  shift
  /usr/bin/time -f "%e s, %M KiB, status %x" -o "$out/time.txt" "$@" >/dev/null 2>&1 || true
  printf '%-32s %s\n' "$label" "$(tail -1 "$out/time.txt")"
}
for input in f g h; do
  file=$(echo "$inputs/$input"-*.vxl)
  time_once "zarnic-export ($input) .glb" "$exporter" "$file" "$out/$input.glb"
  time_once "zarnic-export 1 ($input) .vox" "$exporter" 1 "$file" "$out/$input.vox"
  time_once "zarnic-export ($input) .vox" "$exporter" "$file" "$out/$input-scene.vox"
  time_once "zarnic-export ($input) .obj" "$exporter" "$file" "$out/$input.obj"
  time_once "zarnic -b ($input)" "$zarnic" -b "$file" "$out/$input.bmp"
done

# An existing output is replaced, and the replacement is flushed to disk
# before the rename, so that a power cut cannot leave an empty file where the
# old one stood. The floor is the same command writing a new file, which is
# not flushed: the ratio is what replacing costs over writing anew.
echo
echo "Replacing an existing output (flushed before the rename) against writing a new one, no target:"
"$build/bench/bench_harness" --runs "$runs" --warmup "$warmup" \
  --case "zarnic -b (a), replacing" - "$zarnic" -b "$a" "$out/a.bmp" --floor "$zarnic" -b "$a" "$out/a-new.bmp" --new "$out/a-new.bmp" \
  --case "zarnic -b (b), replacing" - "$zarnic" -b "$b" "$out/b.bmp" --floor "$zarnic" -b "$b" "$out/b-new.bmp" --new "$out/b-new.bmp" \
  --case "zarnic -e (a), replacing" - "$zarnic" -e "$a" "$out/a-e.vxl" --floor "$zarnic" -e "$a" "$out/a-e-new.vxl" --new "$out/a-e-new.vxl" \
  --case "zarnic -r 2 (a), replacing" - "$zarnic" -r 2 "$a" "$out/a-r.vxl" --floor "$zarnic" -r 2 "$a" "$out/a-r-new.vxl" --new "$out/a-r-new.vxl" \
  --case "zarnic -j (a) (b), replacing" - "$zarnic" -j "$a" "$b" "$out/ab.vxl" --floor "$zarnic" -j "$a" "$b" "$out/ab-new.vxl" --new "$out/ab-new.vxl"

echo
echo "For reference, no target: the same commands against programs that also read into memory:"
echo "in_memory_copy reads each input with one read and writes them with one write;"
echo "one_buffer_dump composes hvadump's text in one buffer and writes it once;"
echo "the in-memory copies of hvadump's text show what reading and writing those bytes alone costs beside od."
"$build/bench/bench_harness" --runs "$runs" --warmup "$warmup" \
  --case "zarnic -e (a), in memory" - "$zarnic" -e "$a" "$out/a-e.vxl" --new "$out/a-e.vxl" --floor "$build/bench/in_memory_copy" "$out/mem-a" "$a" --new "$out/mem-a" \
  --case "zarnic -j (a) (b), in memory" - "$zarnic" -j "$a" "$b" "$out/ab.vxl" --new "$out/ab.vxl" --floor "$build/bench/in_memory_copy" "$out/mem-ab" "$a" "$b" --new "$out/mem-ab" \
  --case "in-memory copy of (a) and (b)" - "$build/bench/in_memory_copy" "$out/mem-ab" "$a" "$b" --floor cat "$a" "$b" ">$out/ab-cat" \
  --case "hvadump (d), one buffer" - "$hvadump" "$d.hva" ">$out/d.txt" --floor "$build/bench/one_buffer_dump" "$d.hva" ">$out/d-one.txt" \
  --case "hvadump (e), one buffer" - "$hvadump" "$e.hva" ">$out/e.txt" --floor "$build/bench/one_buffer_dump" "$e.hva" ">$out/e-one.txt" \
  --case "in-memory copy of the text of (d)" - "$build/bench/in_memory_copy" "$out/d-copy.txt" "$out/d.txt" --floor od -A n -t f4 -v "$d.f32" ">$out/d.od" \
  --case "in-memory copy of the text of (e)" - "$build/bench/in_memory_copy" "$out/e-copy.txt" "$out/e.txt" --floor od -A n -t f4 -v "$e.f32" ">$out/e.od"
cmp -s "$out/d.txt" "$out/d-one.txt" && cmp -s "$out/e.txt" "$out/e-one.txt" ||
  echo "warning: hvadump and the one-buffer dump wrote different text" >&2

if [ "$micro" = 1 ]; then
  echo
  echo "Micro-benchmarks:"
  "$build/bench/zarnic_micro" --benchmark_min_time=0.5
  "$build/bench/hvadump_micro" --benchmark_min_time=0.5
fi
