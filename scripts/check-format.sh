#!/usr/bin/env bash
# check-format.sh: fails when a tracked C or C++ file differs from what the
# committed .clang-format makes of it (run clang-format -i on the files named).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h')
bad=()
for f in "${files[@]}"; do
  clang-format --style=file "$f" | cmp -s - "$f" || bad+=("$f")
done
if [ ${#bad[@]} -gt 0 ]; then
  echo "check-format: not formatted: ${bad[*]}" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files formatted"
