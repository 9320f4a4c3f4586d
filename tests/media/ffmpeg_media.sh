# Sourced by the scripts that write test media with the ffmpeg CLI ($FFMPEG,
# or ffmpeg on PATH); nothing is downloaded. Each file is written only where
# it is missing, so that a rebuild redoes nothing.

ff=${FFMPEG:-ffmpeg}

# enter_media_dir DIR: makes DIR and works in it.
enter_media_dir() {
  mkdir -p "$1"
  cd "$1"
}

# make FILE ffmpeg-arguments...: ffmpeg $X ARGUMENTS $E into FILE, written
# beside it and renamed, so that a run cut short leaves no FILE behind.
make() {
  f="$1"; shift
  [ -s "$f" ] && return 0
  $ff $X "$@" $E "$f.part.${f##*.}" && mv "$f.part.${f##*.}" "$f"
}

# make_by FILE COMMAND...: runs COMMAND, which writes FILE, and removes what
# it left of FILE when it fails.
make_by() {
  f="$1"; shift
  [ -s "$f" ] && return 0
  "$@" || { rm -f "$f"; return 1; }
}
