#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer into
# build-fuzz/ and runs one: scripts/fuzz.sh fuzz_packet 180 [extra libFuzzer flags]
set -euo pipefail
cd "$(dirname "$0")/.."
TARGET="${1:?usage: scripts/fuzz.sh TARGET SECONDS}"
SECONDS_TO_RUN="${2:-60}"
shift 2 || true
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZELK_FUZZ=ON -DZELK_TESTS=OFF >/dev/null
cmake --build build-fuzz --target "$TARGET" -j "$(nproc)"
# New inputs go to a working corpus under build-fuzz/; the committed seeds in fuzz/corpus/<name without
# fuzz_>/ are read but never written, so they stay small. Copy a finding there by hand when it is worth keeping.
SEEDS="fuzz/corpus/${TARGET#fuzz_}"
WORK="build-fuzz/corpus/${TARGET#fuzz_}"
mkdir -p "$SEEDS" "$WORK"
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"
export QT_QPA_PLATFORM=offscreen
"build-fuzz/fuzz/$TARGET" -max_total_time="$SECONDS_TO_RUN" -rss_limit_mb=2048 -print_final_stats=1 \
  "$WORK" "$SEEDS" "$@"
