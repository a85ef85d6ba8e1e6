#!/usr/bin/env bash
# Configures and builds the project into build/ (or $ZELK_BUILD_DIR). Extra arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${ZELK_BUILD_DIR:-build}"
LAUNCHER=()
# A compiler cache makes rebuilds of unchanged sources (other checkouts, a fresh clone) nearly free.
# Paths inside the checkout are hashed relative to it, so every clone shares the cache.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
if command -v ccache >/dev/null; then LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache); fi
# Configure on the first build and when the options differ from the last configure's: a new configure
# stamps the build with the current revision, which rebuilds and relinks everything that shows it.
OPTIONS="$(printf '%s\n' "${CC:-}" "${CXX:-}" "${LAUNCHER[@]}" "$@")"
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ] || [ "$OPTIONS" != "$(cat "$BUILD_DIR/.zelk-options" 2>/dev/null)" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${LAUNCHER[@]}" "$@" >/dev/null
  printf '%s' "$OPTIONS" >"$BUILD_DIR/.zelk-options"
fi
cmake --build "$BUILD_DIR" -j "$(nproc)"
