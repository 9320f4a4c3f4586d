#!/bin/sh
# Writes the audio decoder tests' media, and ffmpeg's own decode of each, into
# $1. Usage: make_audio_media.sh OUTDIR [bench]
#
# Every file is written only if it is missing; all come from ffmpeg's lavfi
# sources with bit-exact flags, so a rebuild gives the same bytes, and nothing
# is downloaded. "bench" adds the 10-minute files of the benchmarks.
#
# Audio (44.1 kHz stereo unless named otherwise):
#   tone_s16.wav tone_u8.wav tone_s24.wav  2.5 s chirp 200..1200 Hz, left and
#       right in opposite phase: the sample values tell the position, so a
#       seek can be checked against the reference at the sample's time
#   tone.mp3 tone.m4a (AAC) tone.webm (Opus, 48 kHz) tone.wma (WMA v2 in ASF)
#       3 s, 440 Hz
#   film.mp4   2 s test pattern (MPEG-4 part 2) with a 440 Hz tone (AAC)
#   film.asf   the same pattern (WMV2) and tone (WMA v2) in ASF
#   film_long_sound.mp4     1.6 s of pictures, 3 s of sound (the probe's
#   film_long_pictures.mp4  3.4 s of pictures, 2 s of sound  longest duration)
#   video_only.avi  2 s test pattern, no sound
#   empty.wav (0 bytes), truncated.m4a (first 2000 bytes), garbage.wav
# References: NAME.s16 is ffmpeg's decode of NAME as interleaved s16le.
set -e
. "$(dirname "$0")/ffmpeg_media.sh"
enter_media_dir "$1"

X="-hide_banner -loglevel error -nostdin -y -fflags +bitexact"
E="-bitexact -flags:a +bitexact -flags:v +bitexact -map_metadata -1"
CHIRP="aevalsrc=sin(2*PI*(200*t+200*t*t))|-sin(2*PI*(200*t+200*t*t)):s=44100:d=2.5"
TONE="sine=frequency=440:sample_rate=44100:duration=3"
PICS="testsrc=size=160x120:rate=25:duration=2"

ref() {  # ref FILE: FILE.s16
  [ -s "$1.s16" ] && return 0
  $ff $X -i "$1" -map 0:a -f s16le -c:a pcm_s16le "$1.s16.part" && mv "$1.s16.part" "$1.s16"
}

make tone_s16.wav -f lavfi -i "$CHIRP" -c:a pcm_s16le
make tone_u8.wav -f lavfi -i "$CHIRP" -c:a pcm_u8
make tone_s24.wav -f lavfi -i "$CHIRP" -c:a pcm_s24le
make tone.mp3 -f lavfi -i "$TONE" -ac 2 -c:a libmp3lame -b:a 128k
make tone.m4a -f lavfi -i "$TONE" -ac 2 -c:a aac -b:a 128k
make tone.webm -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=3" -ac 2 -c:a libopus -b:a 96k
make tone.wma -f lavfi -i "$TONE" -ac 2 -c:a wmav2 -b:a 128k -f asf
make film.mp4 -f lavfi -i "$PICS" -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=2" \
  -c:v mpeg4 -g 25 -c:a aac -ac 2
make film.asf -f lavfi -i "$PICS" -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=2" \
  -c:v wmv2 -c:a wmav2 -ac 2 -b:a 128k -f asf
make film_long_sound.mp4 -f lavfi -i "testsrc=size=160x120:rate=25:duration=1.6" \
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=3" -c:v mpeg4 -g 25 -c:a aac -ac 2
make film_long_pictures.mp4 -f lavfi -i "testsrc=size=160x120:rate=25:duration=3.4" \
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=2" -c:v mpeg4 -g 25 -c:a aac -ac 2
make video_only.avi -f lavfi -i "$PICS" -c:v mpeg4 -g 25
for f in tone_s16.wav tone.mp3 tone.m4a tone.webm tone.wma film.mp4 film.asf; do ref "$f"; done

[ -e empty.wav ] || : > empty.wav
[ -s truncated.m4a ] || head -c 2000 tone.m4a > truncated.m4a
[ -s garbage.wav ] || awk 'BEGIN { srand(11); for (i = 0; i < 8192; i++) printf "%c", 65 + int(rand() * 26) }' > garbage.wav

if [ "$2" = bench ]; then
  LONG="sine=frequency=440:sample_rate=44100:duration=600"
  make long.wav -f lavfi -i "$LONG" -ac 2 -c:a pcm_s16le
  make long.mp3 -f lavfi -i "$LONG" -ac 2 -c:a libmp3lame -b:a 128k
  make long.m4a -f lavfi -i "$LONG" -ac 2 -c:a aac -b:a 128k
fi
