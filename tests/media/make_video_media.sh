#!/bin/sh
# Writes the video decoder tests' media into $1, each file only if it is missing.
# Sources: ffmpeg's testsrc pattern (every picture differs, so a picture is
# identified by comparing it with ffmpeg's own decode) and a sine tone; small
# sizes, bit-exact flags, single-threaded encoders, so that a rebuild gives the
# same bytes. Nothing is downloaded.
#   video_h264.mp4      H.264 + AAC, 160x120, 25 fps, 4 s, a key frame every 25
#   video_h264.yuv      ffmpeg's decode of its pictures, yuv420p
#   video_two_pictures.mp4  H.264, 160x120, 25 fps, 2 pictures (0.08 s): shorter
#                       than the end-of-stream search's tolerance
#   video_h264_720p.mp4 H.264, 1280x720, 25 fps, 2 s: pictures large enough that
#                       what decoders hold shows in the resident set
#   video_raw_<f>.avi   uncompressed YUY2, UYVY, RGB24, RGB32, 160x120, 25 fps, 1 s
#   video_raw_<f>.raw   ffmpeg's decode of each in its own pixel format
#   video_raw_<f>_odd.avi, .raw  the same for YUY2 and UYVY at 161x121
#   video_audio_only.wav, video_zero.bin, video_garbage.bin, video_truncated.mp4
# With a second argument "bench", only the benchmark's file instead:
#   video_bench_1080p.mp4  H.264, 1920x1080, 25 fps, 12 s, a key frame every 50
set -e
. "$(dirname "$0")/ffmpeg_media.sh"
enter_media_dir "$1"

X="-hide_banner -loglevel error -y -fflags +bitexact"
E="-bitexact -flags:v +bitexact -flags:a +bitexact"
V4="-f lavfi -i testsrc=size=160x120:rate=25:duration=4"
V1="-f lavfi -i testsrc=size=160x120:rate=25:duration=1"
A4="-f lavfi -i sine=frequency=440:sample_rate=44100:duration=4"

if [ "$2" = bench ]; then
  make_by video_bench_1080p.mp4 $ff $X -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=12 $E \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 50 -bf 2 -threads 1 video_bench_1080p.mp4
  exit 0
fi

make_by video_h264.mp4 $ff $X $V4 $A4 $E -c:v libx264 -pix_fmt yuv420p -g 25 -bf 0 -threads 1 -c:a aac video_h264.mp4
make_by video_h264_720p.mp4 $ff $X -f lavfi -i testsrc=size=1280x720:rate=25:duration=2 $E \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 25 -threads 1 video_h264_720p.mp4
make_by video_h264.yuv $ff $X -i video_h264.mp4 -map 0:v -fps_mode passthrough -f rawvideo -pix_fmt yuv420p video_h264.yuv
make_by video_two_pictures.mp4 $ff $X $V1 $E -frames:v 2 -c:v libx264 -pix_fmt yuv420p -bf 0 -threads 1 \
  video_two_pictures.mp4
for p in yuy2:yuyv422 uyvy:uyvy422 rgb24:bgr24 rgb32:bgra; do
  n=${p%%:*}; pf=${p#*:}
  case $n in yuy2) tag="-vtag YUY2";; uyvy) tag="-vtag UYVY";; *) tag="";; esac
  make_by video_raw_$n.avi $ff $X $V1 $E -c:v rawvideo -pix_fmt $pf $tag video_raw_$n.avi
  make_by video_raw_$n.raw $ff $X -i video_raw_$n.avi -f rawvideo -pix_fmt $pf video_raw_$n.raw
  case $n in yuy2|uyvy)
    make_by video_raw_${n}_odd.avi $ff $X -f lavfi -i testsrc=size=161x121:rate=25:duration=1 $E \
      -c:v rawvideo -pix_fmt $pf $tag video_raw_${n}_odd.avi
    make_by video_raw_${n}_odd.raw $ff $X -i video_raw_${n}_odd.avi -f rawvideo -pix_fmt $pf video_raw_${n}_odd.raw;;
  esac
done
make_by video_audio_only.wav $ff $X $A4 $E -c:a pcm_s16le video_audio_only.wav
[ -f video_zero.bin ] || : > video_zero.bin
# Garbage: a fixed byte pattern, no container signature.
[ -s video_garbage.bin ] || awk 'BEGIN { for (i = 0; i < 4096; i++) printf "%c", 33 + (i * 7919) % 90 }' > video_garbage.bin
[ -s video_truncated.mp4 ] || head -c 3000 video_h264.mp4 > video_truncated.mp4
