#!/bin/sh
# Writes one file per cell of formats.txt into $1, each only if it is missing.
# Usage: make_format_media.sh OUTDIR [seed]
#   (default)  the matrix: 96x72 pictures at 15 fps and a 44.1 kHz two-channel
#              chirp (its sample values tell the position), 1 s each
#   seed       the fuzzers' seeds: the same cells, 32x24 at 10 fps, 0.3 s
# A cell named *_resize.* is two encodes joined, the second at 4/3 of the
# size, so that the picture size changes midway through the stream. A cell
# named *_joined.* is two encodes put end to end as bytes, the second at
# 22.05 kHz in one channel, so that the sound's format changes midway and its
# stamps start again (a chained Ogg, recordings joined with cat); the first
# starts at 10 s where the container keeps that (MPEG-TS and -PS), so that the
# second's stamps go back behind the start, and the second's pictures are the
# pattern's next stretch. A cell named *_late.* is 10 s of the pictures alone
# followed by an encode of both, so that the sound starts beyond the reach of
# libavformat's stream search.
# A cell named *_editcut.* is an MP4 whose edit ends 0.1 s before the end of its
# pictures, which leaves the last one out of the film.
# Pictures are ffmpeg's testsrc2 pattern (every picture differs); bit-exact
# flags and single-threaded encoders, so a rebuild gives the same bytes.
# Nothing is downloaded.
set -e
here=$(cd "$(dirname "$0")" && pwd)
out="$1"
ff=${FFMPEG:-ffmpeg}
mkdir -p "$out"
cd "$out"

if [ "$2" = seed ]; then
  V="testsrc2=size=32x24:rate=10:duration=0.3"
  A="aevalsrc=sin(2*PI*(200*t+200*t*t))|-sin(2*PI*(200*t+200*t*t)):s=22050:d=0.3"
else
  V="testsrc2=size=96x72:rate=15:duration=1"
  A="aevalsrc=sin(2*PI*(200*t+200*t*t))|-sin(2*PI*(200*t+200*t*t)):s=44100:d=1"
fi
X="-hide_banner -loglevel error -nostdin -y -fflags +bitexact"
E="-bitexact -flags:v +bitexact -flags:a +bitexact -map_metadata -1"

grep -v '^#' "$here/formats.txt" | while read -r cell video audio args; do
  [ -n "$cell" ] || continue
  [ -s "$cell" ] && continue
  case $cell in
  *_resize.*)
    # A picture size that changes midway: the encode at the pattern's size,
    # then one at 4/3 of it, joined by ffmpeg's concat demuxer.
    # shellcheck disable=SC2086  # the arguments are words
    $ff $X -f lavfi -i "$V" -f lavfi -i "$A" $args $E "first.$cell" </dev/null
    # shellcheck disable=SC2086
    $ff $X -f lavfi -i "$V" -f lavfi -i "$A" -vf "scale=trunc(iw*2/3)*2:trunc(ih*2/3)*2" $args $E \
      "second.$cell" </dev/null
    printf "file 'first.%s'\nfile 'second.%s'\n" "$cell" "$cell" > "parts.$cell.txt"
    # shellcheck disable=SC2086
    $ff $X -f concat -safe 0 -i "parts.$cell.txt" -c copy $E "part.$cell" </dev/null
    rm -f "first.$cell" "second.$cell" "parts.$cell.txt"
    mv "part.$cell" "$cell";;
  *_joined.*)
    # shellcheck disable=SC2086  # the arguments are words
    $ff $X -f lavfi -i "$V" -f lavfi -i "$A" $args -output_ts_offset 10 $E "first.$cell" </dev/null
    # The second part's pictures are the pattern's next stretch, so that each
    # picture of the file is one of its own.
    d=$(echo "$V" | sed 's/.*duration=//')
    # shellcheck disable=SC2086
    $ff $X -ss "$d" -f lavfi -i "$(echo "$V" | sed "s/duration=.*/duration=$(awk "BEGIN { print 2 * $d }")/")" \
      -f lavfi -i "$A" $args -ar 22050 -ac 1 $E "second.$cell" </dev/null
    cat "first.$cell" "second.$cell" > "part.$cell"
    rm -f "first.$cell" "second.$cell"
    mv "part.$cell" "$cell";;
  *_late.*)
    # shellcheck disable=SC2086  # the arguments are words
    $ff $X -f lavfi -i "$(echo "$V" | sed 's/duration=[0-9.]*/duration=10/')" -f lavfi -i "$A" $args -an $E \
      "first.$cell" </dev/null
    # shellcheck disable=SC2086
    $ff $X -f lavfi -i "$V" -f lavfi -i "$A" $args -output_ts_offset 10 $E "second.$cell" </dev/null
    cat "first.$cell" "second.$cell" > "part.$cell"
    rm -f "first.$cell" "second.$cell"
    mv "part.$cell" "$cell";;
  *_editcut.*)
    # shellcheck disable=SC2086  # the arguments are words
    $ff $X -f lavfi -i "$V" -f lavfi -i "$A" $args $E "part.$cell" </dev/null
    # The first edit's duration (a version 0 entry, in the movie's time scale
    # of 1000) is 12 bytes after its box type: 100 less.
    at=$(($(grep -obUa elst "part.$cell" | head -n 1 | cut -d: -f1) + 12))
    read -r b0 b1 b2 b3 <<EOF
$(od -An -tu1 -j "$at" -N 4 "part.$cell")
EOF
    n=$(((b0 << 24 | b1 << 16 | b2 << 8 | b3) - 100))
    # shellcheck disable=SC2059  # the format is the four bytes
    printf "$(printf '\\%03o' $((n >> 24 & 255)) $((n >> 16 & 255)) $((n >> 8 & 255)) $((n & 255)))" |
      dd of="part.$cell" bs=1 seek="$at" conv=notrunc 2>/dev/null
    mv "part.$cell" "$cell";;
  *)
    # shellcheck disable=SC2086  # the arguments are words
    $ff $X -f lavfi -i "$V" -f lavfi -i "$A" $args $E "part.$cell" </dev/null && mv "part.$cell" "$cell";;
  esac
done
