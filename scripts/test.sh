#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test. Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
cd "${ZELK_BUILD_DIR:-build}"
ctest --output-on-failure -j "$(nproc)" "$@"
