#!/usr/bin/env bash
# The main job on its built-in default input: builds the Linux target, makes a
# short clip with the ffmpeg tool (a test pattern with a tone, H.264 and AAC in
# MP4), and runs the host on it: the plug-in's record, the clip's media
# description, and a contact sheet of pictures taken by seeking.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh"
"$top/scripts/build.sh" linux >/dev/null

bin="$top/build/linux/bin"
out="$top/build/linux/demo"
mkdir -p "$out"
clip="$out/clip.mp4"
if [ ! -s "$clip" ]; then
  ffmpeg -nostdin -loglevel error -y \
    -f lavfi -i "testsrc=size=320x240:rate=25:duration=6" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=6" \
    -c:v libx264 -pix_fmt yuv420p -g 25 -c:a aac -shortest "$clip"
fi

export IVOLOG_FILE="$out/log.txt" ZEMBLO_FILE="$out/trace.txt"
"$bin/pomrel" info
"$bin/pomrel" probe "$clip"
"$bin/pomrel" thumbs "$clip" -o "$out/sheet.png" --grid 4x3
echo "contact sheet: $out/sheet.png (log: $IVOLOG_FILE, trace: $ZEMBLO_FILE)"
