#!/usr/bin/env bash
# Bounded fuzzing for continuous integration: every fuzz target, side by side,
# for FUZZ_SECONDS (default 35) each, from a fresh copy of the committed
# seeds and after replaying the regression folder. Fails on any finding; the
# inputs that caused it are left in build/fuzz-ci/findings/.
# For a long local run see fuzz/README.md.
set -euo pipefail
cd "$(dirname "$0")/.."
. .ci/lib.sh
exec bash fuzz/run.sh --build build/fuzz-ci --seconds "${FUZZ_SECONDS:-35}" --runs 0
