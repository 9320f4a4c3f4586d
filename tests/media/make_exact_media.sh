#!/bin/sh
# Writes the exact-picture tests' media into $1, each file only if it is missing.
# Every file holds ffmpeg's testsrc pattern (every picture differs), 160x120,
# 25 fps, 2 s (50 pictures), a key frame every 12 pictures where the format
# has key frames, and B-frames where the format has them:
#   h264_closed.mp4  H.264, closed GOPs, 3 B-frames as a pyramid
#   h264_open.mp4    H.264, open GOPs: B pictures before each non-IDR key frame
#   hevc.mp4         HEVC, open GOPs (CRA with leading pictures)
#   mpeg4.avi        MPEG-4 ASP, 2 B-frames, in AVI (decode-order stamps only)
#   mpeg4_packed.avi MPEG-4 ASP by Xvid, 2 B-frames, packed bitstream (a P and a
#                    B picture in one chunk, an empty chunk after)
#   mpeg2.mpg        MPEG-2, 2 B-frames, program stream (few stamps)
#   mpeg2.ts         MPEG-2, 2 B-frames, transport stream (starts at 1.4 s)
#   h264_one_gop.ts  H.264, 3 B-frames, one key frame for the whole file, in a
#                    transport stream: the first picture's decode time is two
#                    frames before its presentation time
#   vp9.webm         VP9 (hidden alternate reference frames)
#   av1.mkv          AV1
#   mjpeg.avi        Motion JPEG in AVI
#   yuy2.avi         uncompressed YUY2 in AVI
#   wmv.wmv          WMV2 in ASF
#   sound_longer.mp4 H.264 pictures for 2 s with 3 s of AAC sound
#   h264_ntsc.mkv    H.264 at 30000/1001 fps in Matroska, whose stamps are whole
#                    milliseconds: pictures start up to half a millisecond off
#                    their frame times
#   play_only.h264   raw H.264 elementary stream (no index, no duration)
#   hevc_cut.ts      HEVC in MPEG-TS, open GOPs, cut a quarter of the way in,
#                    inside a GOP, as a capture that starts in the middle of a
#                    broadcast: its parameter sets come after its first pictures
#   h264_vfr.mp4     H.264 whose pictures last 40 or 80 ms: of the pictures of
#                    testsrc, every fifth from the second is left out, and the
#                    others keep their times (40 pictures at 20 fps on average)
#   yuy2_ntsc.avi    uncompressed YUY2 in AVI at 30000/1001 fps, whose frame
#                    times are no whole number of 100 ns units
#   mpeg2_long_gop.ts MPEG-2, 2 B-frames, in a transport stream (no index), at
#                    5 fps for 20 s with key frames at 0 and 16 s: pictures up
#                    to 16 s after the key frame that gives them
#   mpeg2_joined.ts  two transport streams of MPEG-2 joined as bytes (cat), the
#                    first stamped from 10 s on, the second (the pattern's next
#                    2 s) from 1.4 s: its stamps start again behind the first's
#                    start (100 pictures)
# and for each FILE, FILE.yuv: ffmpeg's sequential decode of its pictures,
# planar 4:2:0 in the decoder's own range, the reference the tests identify
# pictures against. Nothing is downloaded.
# With a second argument "bench", only the seek benchmark's files instead,
# testsrc2 at 1920x1080, 25 fps, 12 s, each with FILE.md5, the MD5 of the luma
# of every picture of ffmpeg's sequential decode (framemd5):
#   exact_bench_h264.mp4   H.264, closed GOPs, B-pyramid, a key frame every 250
#   exact_bench_mpeg4.avi  MPEG-4 ASP, 2 B-frames, a key frame every 250
set -e
. "$(dirname "$0")/ffmpeg_media.sh"
enter_media_dir "$1"

X="-hide_banner -loglevel error -y -fflags +bitexact"
S="-f lavfi -i testsrc=size=160x120:rate=25:duration=2"
E="-bitexact -flags:v +bitexact -threads 1 -pix_fmt yuv420p"
B="scenecut=0:b-adapt=0:bframes=3:b-pyramid=normal"

make() { # make FILE COMMAND...: COMMAND with FILE as its last argument, only when FILE is missing
  f="$1"; shift
  make_by "$f" "$@" "$f"
}

if [ "$2" = bench ]; then
  H="-f lavfi -i testsrc2=size=1920x1080:rate=25:duration=12"
  make exact_bench_h264.mp4 $ff $X $H $E -c:v libx264 -preset veryfast -g 250 \
    -x264-params open-gop=0:bframes=3:b-pyramid=normal
  make exact_bench_mpeg4.avi $ff $X $H $E -c:v mpeg4 -bf 2 -g 250 -q:v 4
  for f in exact_bench_h264.mp4 exact_bench_mpeg4.avi; do
    [ -s "$f.md5" ] || $ff $X -i "$f" -map 0:v -fps_mode passthrough -vf extractplanes=y -f framemd5 "$f.md5" \
      || { rm -f "$f.md5"; exit 1; }
  done
  exit 0
fi

make h264_closed.mp4 $ff $X $S $E -c:v libx264 -g 12 -x264-params open-gop=0:$B
make h264_open.mp4 $ff $X $S $E -c:v libx264 -g 12 -x264-params open-gop=1:$B
make hevc.mp4 $ff $X $S $E -c:v libx265 -tag:v hvc1 \
  -x265-params keyint=12:min-keyint=12:bframes=3:open-gop=1:scenecut=0:log-level=error
make mpeg4.avi $ff $X $S $E -c:v mpeg4 -bf 2 -g 12 -q:v 4
make mpeg4_packed.avi $ff $X $S $E -c:v libxvid -bf 2 -g 12
make mpeg2.mpg $ff $X $S $E -c:v mpeg2video -bf 2 -g 12 -q:v 4 -f vob
make mpeg2.ts $ff $X $S $E -c:v mpeg2video -bf 2 -g 12 -q:v 4 -f mpegts
make h264_one_gop.ts $ff $X $S $E -c:v libx264 -g 250 -x264-params open-gop=0:$B -f mpegts
make vp9.webm $ff $X $S $E -c:v libvpx-vp9 -g 12 -deadline good -cpu-used 8 -b:v 200k
make av1.mkv env SVT_LOG=1 $ff $X $S $E -c:v libsvtav1 -g 12 -preset 12 -svtav1-params verbosity=0
make mjpeg.avi $ff $X $S -bitexact -threads 1 -c:v mjpeg -pix_fmt yuvj420p -q:v 4
make yuy2.avi $ff $X $S -bitexact -c:v rawvideo -pix_fmt yuyv422 -vtag YUY2
make wmv.wmv $ff $X $S $E -c:v wmv2 -g 12 -q:v 4 -f asf
make sound_longer.mp4 $ff $X $S -f lavfi -i sine=frequency=440:sample_rate=44100:duration=3 $E \
  -c:v libx264 -g 12 -x264-params open-gop=0:$B -c:a aac
make play_only.h264 $ff $X $S $E -c:v libx264 -g 12 -x264-params open-gop=0:$B -f h264
if [ ! -s hevc_cut.ts ]; then
  $ff $X $S $E -c:v libx265 -x265-params keyint=25:bframes=3:open-gop=1:pools=none:frame-threads=1:log-level=error \
    -f mpegts hevc_whole.ts
  dd if=hevc_whole.ts of=hevc_cut.ts bs=188 skip=$(($(wc -c < hevc_whole.ts) / 188 / 4)) 2>/dev/null
  rm -f hevc_whole.ts
fi
make h264_vfr.mp4 $ff $X $S $E -vf "select='not(eq(mod(n\,5)\,1))'" -fps_mode passthrough -c:v libx264 -g 12 \
  -x264-params open-gop=0:$B
make h264_ntsc.mkv $ff $X -f lavfi -i testsrc=size=160x120:rate=30000/1001:duration=2 $E -c:v libx264 -g 12 \
  -x264-params open-gop=0:$B
make yuy2_ntsc.avi $ff $X -f lavfi -i testsrc=size=160x120:rate=30000/1001:duration=2 -bitexact -c:v rawvideo \
  -pix_fmt yuyv422 -vtag YUY2
make mpeg2_long_gop.ts $ff $X -f lavfi -i testsrc=size=160x120:rate=5:duration=20 $E -c:v mpeg2video -g 80 -bf 2 \
  -q:v 4 -f mpegts
if [ ! -s mpeg2_joined.ts ]; then
  $ff $X $S $E -c:v mpeg2video -bf 2 -g 12 -q:v 4 -output_ts_offset 10 -f mpegts joined_first.ts
  $ff $X -ss 2 -f lavfi -i testsrc=size=160x120:rate=25:duration=4 $E -c:v mpeg2video -bf 2 -g 12 -q:v 4 \
    -f mpegts joined_second.ts
  cat joined_first.ts joined_second.ts > mpeg2_joined.ts.part
  rm -f joined_first.ts joined_second.ts
  mv mpeg2_joined.ts.part mpeg2_joined.ts
fi

for f in h264_closed.mp4 h264_open.mp4 hevc.mp4 mpeg4.avi mpeg4_packed.avi mpeg2.mpg mpeg2.ts h264_one_gop.ts \
         vp9.webm av1.mkv mjpeg.avi yuy2.avi wmv.wmv sound_longer.mp4 play_only.h264 h264_ntsc.mkv \
         h264_vfr.mp4 hevc_cut.ts yuy2_ntsc.avi mpeg2_long_gop.ts mpeg2_joined.ts; do
  case $f in mjpeg.avi) pf=yuvj420p;; *) pf=yuv420p;; esac
  [ -s "$f.yuv" ] || $ff $X -i "$f" -map 0:v -fps_mode passthrough -f rawvideo -pix_fmt $pf "$f.yuv" \
    || { rm -f "$f.yuv"; exit 1; }
done
