#!/bin/sh
# Writes the media of the sample-position tests, and ffmpeg's whole-file
# decode of each, into $1. Usage: make_position_media.sh OUTDIR
#
# One signal in every codec: 2 s of a chirp that never repeats, a different
# one in each channel (left 200..2200 Hz, right 300..1700 Hz; the 5.1 files
# give every channel a sweep of its own), so a window of sound taken from the
# wrong place cannot match the reference by accident. Every file is written
# only if it is missing, with bit-exact flags, and nothing is downloaded.
#
#   pos_s16.wav pos_u8.wav pos_s24.wav pos_s32.wav pos_f32.wav  PCM in WAV
#   pos_51.wav   5.1, 16-bit (an extensible format block)
#   pos.au       big-endian 16-bit PCM
#   pos_s16.mkv pos_s16.flv  16-bit PCM stamped in milliseconds (pos_s16_1s.mkv
#   in blocks of a second)
#   pos_s16.gxf  48 kHz mono 16-bit PCM in GXF (packets of 0.68 s, stamped by
#   the field), beside MPEG-2 pictures
#   pos.flac (pos_flac.mka the same in Matroska: frames of 0.1 s and more,
#   stamped in milliseconds) pos_alac.m4a pos.mp3 pos_aac.m4a (pos_aac.ts the same in MPEG-TS,
#   stamped in 90 kHz ticks, some half a sample off) pos.opus (48 kHz; pos.webm
#   the same in WebM, stamped in milliseconds) pos.ogg
#   (Vorbis) pos.ac3 pos.eac3 pos.wma (WMA v2 in ASF) pos_51.ac3 (5.1)
#   pos_ntsc.dv  1 s of raw DV at 29.97 pictures a second (48 kHz, 1600 or 1602
#   samples a picture, stamped by the picture), with blank pictures
#   pos.tta (TTA: frames of 1.04 s; pos_tta.mka the same in Matroska, stamped
#   in milliseconds) pos_1s.wv (WavPack in blocks of a second)
#
# References: NAME.ref is ffmpeg's decode of NAME in the sample format that
# the decoder delivers: WAV as stored in its data chunk (8, 16, 24 or 32-bit
# integer), everything else interleaved s16le.
set -e
. "$(dirname "$0")/ffmpeg_media.sh"
enter_media_dir "$1"

X="-hide_banner -loglevel error -nostdin -y -fflags +bitexact"
E="-bitexact -flags:a +bitexact -map_metadata -1"
sweep() {  # sweep F0 F1: a sine sweeping from F0 Hz to F1 Hz over 2 s
  echo "0.5*sin(2*PI*($1*t+($2-$1)/4*t*t))"
}
STEREO="aevalsrc=$(sweep 200 2200)|$(sweep 300 1700):s=44100:d=2"
STEREO48="aevalsrc=$(sweep 200 2200)|$(sweep 300 1700):s=48000:d=2"
SIX="aevalsrc=$(sweep 200 2200)|$(sweep 300 1700)|$(sweep 400 1200)|$(sweep 50 150)|$(sweep 900 500)|$(sweep 700 1900):s=48000:d=2:c=5.1"
ref() {  # ref FILE FORMAT CODEC: FILE.ref
  [ -s "$1.ref" ] && return 0
  $ff $X -i "$1" -map 0:a -f "$2" -c:a "$3" "$1.ref.part" && mv "$1.ref.part" "$1.ref"
}

make pos_s16.wav -f lavfi -i "$STEREO" -c:a pcm_s16le
make pos_u8.wav -f lavfi -i "$STEREO" -c:a pcm_u8
make pos_s24.wav -f lavfi -i "$STEREO" -c:a pcm_s24le
make pos_s32.wav -f lavfi -i "$STEREO" -c:a pcm_s32le
make pos_f32.wav -f lavfi -i "$STEREO" -c:a pcm_f32le
make pos_51.wav -f lavfi -i "$SIX" -c:a pcm_s16le
make pos.au -f lavfi -i "$STEREO" -c:a pcm_s16be
make pos_s16.mkv -f lavfi -i "$STEREO" -c:a pcm_s16le
make pos_s16_1s.mkv -f lavfi -i "$STEREO" -af asetnsamples=44100 -c:a pcm_s16le
make pos_s16.gxf -f lavfi -i "aevalsrc=$(sweep 200 2200):s=48000:d=2" -f lavfi -i "color=size=720x576:rate=25" \
  -map 1:v -map 0:a -t 2 -c:v mpeg2video -c:a pcm_s16le
make pos_s16.flv -f lavfi -i "$STEREO" -c:a pcm_s16le
make pos.flac -f lavfi -i "$STEREO" -c:a flac
make pos_flac.mka -f lavfi -i "$STEREO" -c:a flac
make pos_alac.m4a -f lavfi -i "$STEREO" -c:a alac -sample_fmt s16p
make pos.mp3 -f lavfi -i "$STEREO" -c:a libmp3lame -b:a 128k
make pos_aac.m4a -f lavfi -i "$STEREO" -c:a aac -b:a 128k
make pos_aac.ts -f lavfi -i "$STEREO" -c:a aac -b:a 128k
make pos.opus -f lavfi -i "$STEREO48" -c:a libopus -b:a 96k
make pos.webm -f lavfi -i "$STEREO48" -c:a libopus -b:a 96k
make pos.ogg -f lavfi -i "$STEREO" -c:a libvorbis -q:a 4
make pos.ac3 -f lavfi -i "$STEREO48" -c:a ac3 -b:a 192k
make pos.eac3 -f lavfi -i "$STEREO48" -c:a eac3 -b:a 192k
make pos.wma -f lavfi -i "$STEREO" -c:a wmav2 -b:a 128k -f asf
make pos_51.ac3 -f lavfi -i "$SIX" -c:a ac3 -b:a 384k
make pos_ntsc.dv -f lavfi -i "$STEREO48" -f lavfi -i "color=size=720x480:rate=30000/1001" -map 1:v -map 0:a -t 1 \
  -c:v dvvideo -pix_fmt yuv411p -c:a pcm_s16le -f dv
make pos.tta -f lavfi -i "$STEREO" -c:a tta
make pos_tta.mka -f lavfi -i "$STEREO" -c:a tta
make pos_1s.wv -f lavfi -i "$STEREO" -c:a wavpack -frame_size 44100

ref pos_u8.wav u8 pcm_u8
ref pos_s16.wav s16le pcm_s16le
ref pos_s24.wav s24le pcm_s24le
ref pos_s32.wav s32le pcm_s32le
ref pos_51.wav s16le pcm_s16le
for f in pos_f32.wav pos.au pos_s16.mkv pos_s16_1s.mkv pos_s16.gxf pos_s16.flv pos.flac pos_flac.mka pos_alac.m4a pos.mp3 pos_aac.m4a pos_aac.ts \
  pos.opus pos.webm pos.ogg pos.ac3 pos.eac3 pos.wma pos_51.ac3 pos_ntsc.dv pos.tta pos_tta.mka pos_1s.wv; do
  ref "$f" s16le pcm_s16le
done
