#!/usr/bin/env bash
# Installs what the build and the tests need on Debian bookworm (idempotent).
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config ccache
  g++-mingw-w64-i686 mingw-w64-i686-dev binutils-mingw-w64-i686
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  ffmpeg libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  libstb-dev clang-format libffms2-dev
  clang libclang-rt-14-dev llvm
  sound-theme-freedesktop alsa-utils xine-ui sound-icons asterisk-core-sounds-en-gsm libpython3.11-testsuite
  gem-doc
  time util-linux
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "deps: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  as_root=(sudo)
fi
echo "deps: installing ${missing[*]}" >&2
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
