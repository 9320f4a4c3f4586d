#!/bin/sh
# Writes the filter tests' media and ffmpeg's own decode of each into $1.
# Every file comes from ffmpeg's test pattern and sine sources, two seconds at
# 160x120 and 25 pictures per second, with bit-exact flags, so that a rebuild
# gives the same bytes. References: <name>.yuv (every decoded picture,
# passthrough timing, the decoder's 4:2:0 layout) and <name>.pcm (s16le).
set -e
out="$1"
ff=${FFMPEG:-ffmpeg}
# The set is remade whenever this script changes.
stamp=$(cksum < "$0")
mkdir -p "$out"
cd "$out"
[ -f .complete ] && [ "$(cat .complete)" = "$stamp" ] && exit 0

V="-f lavfi -i testsrc=size=160x120:rate=25:duration=2"
A="-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2"
X="-hide_banner -loglevel error -y -fflags +bitexact"
E="-bitexact -flags:v +bitexact -flags:a +bitexact"

$ff $X $V $A $E -c:v libx264 -pix_fmt yuv420p -g 25 -bf 2 -threads 1 -c:a aac h264_aac.mp4
$ff $X $V $A $E -c:v mpeg4 -g 25 -bf 1 -c:a libmp3lame mpeg4_mp3.avi
$ff $X $V $A $E -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -g 25 -threads 1 -c:a libopus vp9_opus.webm
$ff $X $V $E -c:v mjpeg -pix_fmt yuvj420p mjpeg.avi
$ff $X -f lavfi -i testsrc=size=161x121:rate=25:duration=1 $E -c:v mjpeg -pix_fmt yuvj420p mjpeg_odd.avi
# Six pictures the size of the benchmarks', decoded with the codec's frame threads.
$ff $X -f lavfi -i testsrc=size=1920x1080:rate=25:duration=0.24 $E -c:v libx264 -preset veryfast -pix_fmt yuv420p \
  -bf 2 -threads 1 h264_1080p.mp4
$ff $X $V $A $E -c:v wmv2 -c:a wmav2 wmv_wma.asf
$ff $X $A $E -c:a wmav2 wma.wma
$ff $X $V $E -c:v rawvideo -pix_fmt yuv420p -vtag YV12 raw_yv12.avi
$ff $X $V $E -c:v rawvideo -pix_fmt yuyv422 -vtag YUY2 raw_yuy2.avi
$ff $X $V $E -c:v rawvideo -pix_fmt uyvy422 -vtag UYVY raw_uyvy.avi
$ff $X $V $E -c:v rawvideo -pix_fmt bgr24 raw_rgb24.avi
$ff $X $V $E -c:v rawvideo -pix_fmt bgra raw_rgb32.avi
$ff $X $V $E -c:v y41p raw_y41p.avi
$ff $X $A $E -c:a pcm_u8 pcm8.wav
$ff $X $A $E -c:a pcm_s16le pcm16.wav
$ff $X $A $E -c:a pcm_s24le pcm24.wav
# Long enough that packets follow the ones the stream search reads.
$ff $X -f lavfi -i sine=frequency=440:sample_rate=44100:duration=8 $E -c:a pcm_s16le pcm16_long.wav
$ff $X $A $E -c:a libmp3lame mp3.mp3
$ff $X $A $E -ac 2 -c:a aac -b:a 128k aac_stereo.m4a
$ff $X $A $E -ac 2 -c:a wmav2 -b:a 128k -f asf wma_stereo.wma
# One stream alone, in containers whose demuxers have no private options.
$ff $X $A $E -c:a libvorbis one_vorbis.ogg
$ff $X $A $E -c:a libopus one_opus.opus
$ff $X $A $E -c:a pcm_s16be one_pcm.aiff
$ff $X $A $E -c:a pcm_s16le one_pcm.caf
$ff $X $A $E -c:a wavpack one_wavpack.wv
$ff $X $V $E -c:v mpeg2video -f vob one_mpeg2.mpg
# A container that libavformat cannot seek in (Westwood AUD).
$ff $X $A $E -ar 22050 -c:a adpcm_ima_ws -f wsaud no_seek.aud
# A stream whose packets carry no key mark (bare DFPWM, 48 kHz as its demuxer reads it).
$ff $X $A $E -ar 48000 -c:a dfpwm -f dfpwm keyless.dfpwm
# Timelines that start at 10 s, whose headers give the duration from 0.
$ff $X $V $A $E -c:v libx264 -pix_fmt yuv420p -g 25 -bf 2 -threads 1 -c:a aac -output_ts_offset 10 h264_at10.mp4
$ff $X $V $A $E -c:v libx264 -pix_fmt yuv420p -g 25 -bf 2 -threads 1 -c:a aac -output_ts_offset 10 h264_at10.mkv
# Recordings joined with cat (MPEG-2 and MP2 in MPEG-TS, the muxer's own
# stamps start at 1.4 s): the second part stamped from 10 s behind the first's
# start, from 33 s after its end, and from 3 s after its end.
for at in 0 5 10 35; do
  $ff $X $V $A $E -c:v mpeg2video -c:a mp2 -output_ts_offset $at part_at$at.ts
done
cat part_at10.ts part_at0.ts > joined_back.ts
cat part_at0.ts part_at35.ts > joined_forward.ts
cat part_at0.ts part_at5.ts > joined_gap.ts
rm -f part_at0.ts part_at5.ts part_at10.ts part_at35.ts
# Codecs with no WAVE format tag (big-endian PCM, ALAC, WavPack) and float PCM,
# which the audio decoder turns into 16-bit PCM.
$ff $X $A $E -c:a pcm_s16be pcm16be.au
$ff $X $A $E -c:a alac alac.m4a
$ff $X $A $E -ac 2 -c:a pcm_f32le float32.wav
$ff $X $A $E -c:a pcm_f64le float64.wav
# A video codec with no FOURCC either.
$ff $X $V $E -c:v flashsv2 flashsv2.flv
# Written to a pipe: no index, no duration, so it cannot be positioned.
$ff $X $V $E -c:v mpeg4 -f matroska pipe:1 > streamed.mkv

for f in h264_aac.mp4 h264_1080p.mp4 mpeg4_mp3.avi vp9_opus.webm wmv_wma.asf raw_y41p.avi; do
  $ff $X -i $f -map 0:v -fps_mode passthrough -f rawvideo -pix_fmt yuv420p "${f%.*}.yuv"
done
$ff $X -i mjpeg.avi -map 0:v -fps_mode passthrough -f rawvideo -pix_fmt yuvj420p mjpeg.yuv
$ff $X -i mjpeg_odd.avi -map 0:v -fps_mode passthrough -f rawvideo -pix_fmt yuvj420p mjpeg_odd.yuv
for fmt in bgr24 bgra yuyv422; do
  $ff $X -i h264_aac.mp4 -map 0:v -frames:v 1 -f rawvideo -pix_fmt $fmt "first.$fmt"
done
for f in h264_aac.mp4 mpeg4_mp3.avi vp9_opus.webm wmv_wma.asf wma.wma pcm16.wav mp3.mp3 aac_stereo.m4a wma_stereo.wma \
    one_vorbis.ogg one_opus.opus one_pcm.aiff one_pcm.caf one_wavpack.wv pcm16be.au alac.m4a float32.wav float64.wav; do
  $ff $X -i $f -map 0:a -f s16le -c:a pcm_s16le "${f%.*}.pcm"
done

# Damaged files: the first 3000 bytes of the MP4 (its index is at the end) and
# bytes that no container starts with.
head -c 3000 h264_aac.mp4 > truncated.mp4
awk 'BEGIN { srand(7); for (i = 0; i < 8192; i++) printf "%c", 65 + int(rand() * 26) }' > garbage.avi
echo "$stamp" > .complete
