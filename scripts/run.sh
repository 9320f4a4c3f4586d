#!/usr/bin/env bash
# The main job on its built-in default input: builds the Linux target, makes a
# short clip with the ffmpeg tool (a test pattern with a tone, H.264 and AAC in
# MP4), and runs the host on it: the plug-in's record, the clip's media
# description, a contact sheet of pictures taken by seeking, each labelled
# with its time, and the decode compared with ffmpeg's picture by picture.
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

# The module's channels into files, for a look afterwards.
channels=(--log "$out/log.txt" --trace "$out/trace.txt")
rm -f "$out/log.txt" "$out/trace.txt"
"$bin/pomrel" info "${channels[@]}"
"$bin/pomrel" probe "$clip" "${channels[@]}"
"$bin/pomrel" thumbs "$clip" -o "$out/sheet.png" --grid 4x3 --width 240 "${channels[@]}"
# Every picture's MD5 beside ffmpeg's decode of the same file.
"$bin/pomrel" framemd5 "$clip" -o "$out/pomrel.framemd5" "${channels[@]}"
ffmpeg -nostdin -loglevel error -i "$clip" -an -f framemd5 -pix_fmt yuv420p - |
  grep -v -e '^#software' -e '^#sar' >"$out/ffmpeg.framemd5"
if diff -q "$out/pomrel.framemd5" "$out/ffmpeg.framemd5" >/dev/null; then
  echo "framemd5: $(grep -vc '^#' "$out/pomrel.framemd5") pictures, all equal to ffmpeg's decode"
else
  echo "framemd5: differs from ffmpeg's decode: diff $out/pomrel.framemd5 $out/ffmpeg.framemd5"
fi
echo "contact sheet: $out/sheet.png (log: $out/log.txt, trace: $out/trace.txt)"
