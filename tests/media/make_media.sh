#!/bin/sh
# Writes every decoder test medium into $1 (each file only if it is missing):
# the video set (make_video_media.sh) and the audio set (make_audio_media.sh;
# a second argument "bench" adds the audio benchmarks' 10-minute files).
set -e
here=$(dirname "$0")
sh "$here/make_video_media.sh" "$1"
sh "$here/make_audio_media.sh" "$@"
