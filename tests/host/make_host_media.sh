#!/bin/sh
# Writes the host tests' own media into $1, each file only if it is missing,
# all from ffmpeg's lavfi sources with bit-exact flags; nothing is downloaded.
#   host_h264.mp4      H.264 (two B-frames) + AAC, 160x120 at 30000/1001 fps, 2 s
#   host_mpeg4_bf.avi  MPEG-4 part 2 with two B-frames, 160x120, 25 fps, 2 s
#   host_odd.avi       MPEG-4 part 2, 19x15 (odd sizes: chroma rounded up), 25 fps, 1 s
#   host_topdown.avi   uncompressed RGB24, 64x48, 25 fps, 1 s: ffmpeg writes its
#                      height negative (a top-down bitmap)
#   host_no_samples.mp4  host_h264.mp4 with its index first, cut off right after
#                      it: opens, but holds no picture and no sound
set -e
. "$(dirname "$0")/../media/ffmpeg_media.sh"
enter_media_dir "$1"

X="-hide_banner -loglevel error -nostdin -y -fflags +bitexact"
E="-bitexact -flags:a +bitexact -flags:v +bitexact -map_metadata -1"

make host_h264.mp4 -f lavfi -i "testsrc=size=160x120:rate=30000/1001:duration=2" \
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=2" \
  -c:v libx264 -pix_fmt yuv420p -g 30 -bf 2 -threads 1 -c:a aac -shortest
make host_mpeg4_bf.avi -f lavfi -i "testsrc=size=160x120:rate=25:duration=2" -c:v mpeg4 -q:v 4 -bf 2
make host_odd.avi -f lavfi -i "testsrc=size=19x15:rate=25:duration=1" -c:v mpeg4 -q:v 4 -bf 0
make host_topdown.avi -f lavfi -i "testsrc=size=64x48:rate=25:duration=1" -c:v rawvideo -pix_fmt bgr24
if [ ! -s host_no_samples.mp4 ]; then
  make host_faststart.mp4 -i host_h264.mp4 -c copy -movflags +faststart
  # Up to and with the header of the sample data, none of the data itself.
  mdat=$(grep -obUa mdat host_faststart.mp4 | head -n 1 | cut -d: -f1)
  head -c $((mdat + 4)) host_faststart.mp4 >host_no_samples.mp4.part && mv host_no_samples.mp4.part host_no_samples.mp4
fi
