#!/usr/bin/env bash
# Installs what is needed, checks the layout and the layers, builds with warnings as errors, runs every
# test, then builds the tests and fuzz targets again with clang + AddressSanitizer/UndefinedBehaviorSanitizer,
# runs the tests there and replays each fuzz target's seed corpus. Extra arguments go to both ctest runs.
# Each stage prints its wall time; the first failing stage stops the run.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${ZELK_BUILD_DIR:-build}"
RUN_START=$SECONDS
TIMES=()

stage() {
  local name="$1" start=$SECONDS
  shift
  echo "== stage $name"
  "$@"
  TIMES+=("$name $((SECONDS - start))s")
  echo "== stage $name done in $((SECONDS - start))s"
}

stage deps bash scripts/deps.sh
stage format bash scripts/check-format.sh
stage layers python3 scripts/check-layers.py
stage build env ZELK_BUILD_DIR="$BUILD_DIR" bash scripts/build.sh -DZELK_WERROR=ON
stage test bash -c 'cd "$1" && shift && ctest --output-on-failure -j "$(nproc)" "$@"' _ "$BUILD_DIR" "$@"
export ZELK_CTEST_ARGS="$*"
stage asan-build bash scripts/sanitize.sh build
stage asan-test bash scripts/sanitize.sh test
stage fuzz-corpus bash scripts/sanitize.sh corpus

echo "== stage times: ${TIMES[*]}; total $((SECONDS - RUN_START))s"
