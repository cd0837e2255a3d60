#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs them all side by side. Each
# target first replays its regression folder and its committed seeds, then
# fuzzes until it has run --runs inputs or for --seconds, whichever comes
# first. Prints one line per target (executions, seconds, coverage) and fails
# if any target found anything: a crash, a sanitizer report, a broken
# promise, a leak, an input slower than 10 seconds or one that takes more
# than 2 GB. The inputs that did are left in BUILD/findings/.
#
# usage: fuzz/run.sh [--build DIR] [--seconds N] [--runs N] [--max-len N] [--keep-corpus] [TARGET...]
#
#   --build DIR     build folder (default build/fuzz)
#   --seconds N     time per target (default 900)
#   --runs N        executions per target (default 10000000; 0 for no limit)
#   --max-len N     longest input tried (default 65536). Larger inputs in the
#                   folders are cut to it here; the test suite replays them
#                   whole. 1100000 lets the fuzzer try files of every size.
#   --keep-corpus   keep what earlier runs found in BUILD/corpus and go on
#                   from there, instead of starting from the seeds alone
#   TARGET...       only these targets (default: all of them)
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/fuzz
seconds=900
runs=10000000
maxlen=65536
keep=0
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --max-len) maxlen=$2; shift 2 ;;
    --keep-corpus) keep=1; shift ;;
    -*) echo "fuzz/run.sh: unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
[ "$runs" -ne 0 ] || runs=-1  # libFuzzer's word for no limit
if [ ${#targets[@]} -eq 0 ]; then
  targets=(voxel_report voxel_bitmap voxel_extract voxel_rescale voxel_join voxel_export hva_report library)
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
      -DZARNIC_FUZZ=ON -DBUILD_TESTING=OFF -DZARNIC_WERROR=ON > /dev/null
cmake --build "$build" --target fuzz_targets

corpus="$build/corpus"
logs="$build/logs"
findings="$build/findings"
[ "$keep" -eq 1 ] || rm -rf "$corpus"
rm -rf "$logs"
mkdir -p "$corpus" "$logs" "$findings"

pids=()
for target in "${targets[@]}"; do
  # The run adds what it finds to the copy; the committed seeds stay as made.
  mkdir -p "$corpus/$target"
  for seed in "fuzz/corpus/$target"/*; do
    [ -e "$corpus/$target/${seed##*/}" ] || cp "$seed" "$corpus/$target/"
  done
  "$build/fuzz/fuzz_$target" -runs="$runs" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len="$maxlen" -print_final_stats=1 -artifact_prefix="$findings/$target-" \
      "$corpus/$target" "fuzz/regressions/$target" > "$logs/$target.log" 2>&1 &
  pids+=($!)
done

failed=0
printf '%-14s %12s %8s %6s %7s  %s\n' target executions seconds cov ft findings
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  log="$logs/$target.log"
  status=0
  wait "${pids[$i]}" || status=$?
  # libFuzzer's last progress line holds the coverage; its "Done" line the totals.
  done_line=$(grep -E '^Done [0-9]+ runs in [0-9]+ second' "$log" | tail -1 || true)
  progress=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  executions=$(sed -E 's/^Done ([0-9]+) runs.*/\1/' <<< "$done_line")
  elapsed=$(sed -E 's/.* in ([0-9]+) second.*/\1/' <<< "$done_line")
  cov=$(grep -oE 'cov: [0-9]+' <<< "$progress" | cut -d' ' -f2 || true)
  ft=$(grep -oE 'ft: [0-9]+' <<< "$progress" | cut -d' ' -f2 || true)
  if [ "$status" -eq 0 ]; then
    verdict=none
  else
    verdict="FOUND (exit status $status, log $log)"
    failed=1
  fi
  printf '%-14s %12s %8s %6s %7s  %s\n' "$target" "${executions:--}" "${elapsed:--}" "${cov:--}" "${ft:--}" "$verdict"
done

if [ "$failed" -ne 0 ]; then
  for target in "${targets[@]}"; do
    if ! grep -qE '^Done [0-9]+ runs' "$logs/$target.log"; then
      echo
      echo "=== $target ==="
      cat "$logs/$target.log"
    fi
  done
  echo >&2
  echo "fuzzing found inputs that break a target; they are in $findings/" >&2
  echo "minimise each:  $build/fuzz/fuzz_TARGET -minimize_crash=1 -runs=100000 -exact_artifact_path=SMALL INPUT" >&2
  echo "then add SMALL to fuzz/regressions/TARGET/ under a name that says what it breaks" >&2
  exit 1
fi
