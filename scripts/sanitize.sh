#!/usr/bin/env bash
# Builds the tests and the fuzz targets once with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# into build-asan/ (or $ZELK_ASAN_DIR), runs the tests there and replays each fuzz target's committed seed
# corpus (fuzz/corpus/<name without fuzz_>/). Stages: build, test, corpus; `scripts/sanitize.sh build` runs
# only the named stages. Extra ctest arguments: ZELK_CTEST_ARGS.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${ZELK_ASAN_DIR:-build-asan}"
STAGES=("$@")
[ ${#STAGES[@]} -gt 0 ] || STAGES=(build test corpus)

for stage in "${STAGES[@]}"; do
  case "$stage" in
  build)
    # -O1 with line tables only: the sanitizers' reports keep file and line, the build stays short.
    CC=clang CXX=clang++ ZELK_BUILD_DIR="$BUILD_DIR" bash scripts/build.sh -DZELK_FUZZ=ON -DZELK_TESTS=ON \
      -DZELK_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only"
    ;;
  test)
    (cd "$BUILD_DIR" && ctest --output-on-failure -j "$(nproc)" ${ZELK_CTEST_ARGS:-})
    ;;
  corpus)
    export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1:fast_unwind_on_malloc=0"
    export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizer/lsan.supp"
    export QT_QPA_PLATFORM=offscreen
    failed=()
    shopt -s nullglob
    targets=("$BUILD_DIR"/fuzz/fuzz_*)
    if [ ${#targets[@]} -eq 0 ]; then
      echo "corpus: no fuzz targets in $BUILD_DIR/fuzz" >&2
      exit 1
    fi
    for bin in "${targets[@]}"; do
      [ -x "$bin" ] && [ -f "$bin" ] || continue
      name="$(basename "$bin")"
      corpus="fuzz/corpus/${name#fuzz_}"
      files=("$corpus"/*)
      if [ ${#files[@]} -eq 0 ]; then
        echo "corpus: $name has no seed inputs: add a few small files to $corpus/" >&2
        failed+=("$name")
        continue
      fi
      # -runs=0 runs every seed once and stops; nothing is written back into the committed corpus.
      if "$bin" -runs=0 -rss_limit_mb=2048 "$corpus" >"$BUILD_DIR/$name.corpus.log" 2>&1; then
        echo "corpus: $name replayed ${#files[@]} inputs"
      else
        echo "corpus: $name FAILED on its seed corpus:" >&2
        tail -n 40 "$BUILD_DIR/$name.corpus.log" >&2
        failed+=("$name")
      fi
    done
    if [ ${#failed[@]} -gt 0 ]; then
      echo "corpus: failed: ${failed[*]}" >&2
      exit 1
    fi
    ;;
  *)
    echo "unknown stage: $stage (build, test, corpus)" >&2
    exit 2
    ;;
  esac
done
