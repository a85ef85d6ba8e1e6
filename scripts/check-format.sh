#!/usr/bin/env bash
# Fails when a tracked C++ file (.cpp, .h) differs from the repo's .clang-format layout and names the files.
# QML is never passed to clang-format: it mangles it. Fix with: clang-format -i <files>
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if ! out="$(clang-format --dry-run -Werror "${files[@]}" 2>&1)"; then
  mapfile -t bad < <(grep -oE '^[^: ]+\.(cpp|h):[0-9]+:[0-9]+: error' <<<"$out" | cut -d: -f1 | sort -u)
  echo "format: ${#bad[@]} file(s) differ from .clang-format; run: clang-format -i ${bad[*]}" >&2
  head -n 40 <<<"$out" >&2
  exit 1
fi
echo "format: ${#files[@]} files match .clang-format"
