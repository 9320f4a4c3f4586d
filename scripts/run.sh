#!/usr/bin/env bash
# The main job on its built-in default: builds the Linux target and runs the host.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh"
"$top/scripts/build.sh" linux >/dev/null
exec "$top/build/linux/bin/pomrel" info
