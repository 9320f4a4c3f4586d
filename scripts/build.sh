#!/usr/bin/env bash
# build.sh NAME [cmake args...]: configures (once) and builds build/NAME.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
name=$1; shift
dir="$top/build/$name"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@" >/dev/null
fi
cmake --build "$dir" -j "$(nproc)"
