#!/usr/bin/env bash
# wine-test.sh BIN [WORK]: runs the Windows build in BIN (pomrel.dll, its
# companions, pomrel.exe and the C test host pomrel_chost.exe) under Wine, on
# Wine's own DirectShow and GStreamer decoders, against ffmpeg's decode of the
# same files. Installs what it needs (idempotent, Debian bookworm), makes a
# fresh Wine prefix in WORK (default: BIN/../wine-test), starts Xvfb and a
# PulseAudio server with a null sink for the run and stops them afterwards.
# Every Wine invocation is bounded by a timeout. pomrel.exe is also checked
# writing to standard output (-o -, framemd5) and keeping the module's
# channels off standard error unless -v. Exits non-zero when a check
# fails or when nothing decodes at all; a format that Wine cannot render is
# reported and skipped.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: wine-test.sh BUILD_WIN32_BIN_DIR [WORK_DIR]" >&2; exit 2; }
bin=$(cd "$1" && pwd)
work=${2:-$bin/../wine-test}
mkdir -p "$work"
work=$(cd "$work" && pwd)
for f in pomrel.dll ivolog.dll Zemblo2.0.Dll quonda.dll pomrel.exe pomrel_chost.exe; do
  [ -f "$bin/$f" ] || { echo "wine-test: $bin/$f is missing" >&2; exit 1; }
done

# --- packages -----------------------------------------------------------------
packages=(wine wine32:i386 xvfb xauth pulseaudio ffmpeg
  gstreamer1.0-plugins-base:i386 gstreamer1.0-plugins-good:i386 gstreamer1.0-libav:i386)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "wine-test: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
    as_root=(sudo)
  fi
  echo "wine-test: installing ${missing[*]}" >&2
  dpkg --print-foreign-architectures | grep -qx i386 || "${as_root[@]}" dpkg --add-architecture i386
  "${as_root[@]}" timeout 600 apt-get update -qq
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive timeout 1200 apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi

# --- daemons, stopped on every way out ------------------------------------------
export WINEPREFIX="$work/prefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
xvfb_pid="" pulse_pid=""
cleanup() {
  set +e
  timeout 20 wineserver -k >/dev/null 2>&1
  [ -n "$pulse_pid" ] && kill "$pulse_pid" 2>/dev/null && wait "$pulse_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
}
trap cleanup EXIT
trap 'exit 130' INT TERM

rm -f "$work/display"
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "wine-test: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"

# PulseAudio with only a null sink, on a socket of its own, so that Wine's
# audio renderer has a device and the run touches no other server.
pulse_dir="$work/pulse"
rm -rf "$pulse_dir"
mkdir -p "$pulse_dir"
export XDG_RUNTIME_DIR="$pulse_dir" PULSE_RUNTIME_PATH="$pulse_dir" PULSE_STATE_PATH="$pulse_dir"
export PULSE_SERVER="unix:$pulse_dir/native"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --system=no --disallow-exit \
  -L "module-null-sink sink_name=null" -L "module-native-protocol-unix socket=$pulse_dir/native auth-anonymous=1" \
  >"$work/pulse.log" 2>&1 &
pulse_pid=$!
for _ in $(seq 50); do [ -S "$pulse_dir/native" ] && break; sleep 0.1; done
[ -S "$pulse_dir/native" ] || echo "wine-test: PulseAudio did not start; sound may not render" >&2

# --- Wine prefix ------------------------------------------------------------------
rm -rf "$WINEPREFIX"
echo "== wine: prefix $WINEPREFIX ($(wine --version))"
timeout 300 wineboot --init >"$work/wineboot.log" 2>&1 || { echo "wine-test: wineboot failed" >&2; tail -20 "$work/wineboot.log" >&2; exit 1; }
# Xvfb offers no 32-bit OpenGL here: Wine's Direct3D would fail, and Wine's
# VMR-9 renderer then crashes inside RenderFile on its missing allocator.
# The GDI-only renderer lets Direct3D come up without OpenGL. A crash must end
# the process at once instead of waiting in the debugger.
timeout 60 wine reg add 'HKCU\Software\Wine\Direct3D' /v renderer /d no3d /f >/dev/null 2>&1
timeout 60 wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /d "" /f \
  >/dev/null 2>&1
timeout 60 wineserver -w || true

# --- media, made by ffmpeg, with ffmpeg's decode as reference -------------------------
media="$work/media"
mkdir -p "$media"
X=(-nostdin -hide_banner -loglevel error -y -fflags +bitexact)
E=(-bitexact -flags:v +bitexact -flags:a +bitexact)
V=(-f lavfi -i testsrc=size=160x120:rate=25:duration=2)
A=(-f lavfi -i "aevalsrc=0.4*sin(2*PI*(300+400*t)*t)|0.3*sin(2*PI*(500-100*t)*t):s=44100:d=3")
ff() { local out=$1; shift; [ -s "$media/$out" ] || ffmpeg "${X[@]}" "$@" "$media/$out"; }
ff raw_yuy2.avi "${V[@]}" "${E[@]}" -c:v rawvideo -pix_fmt yuyv422 -vtag YUY2
ff raw_yuy2.yuv -i "$media/raw_yuy2.avi" -f rawvideo -pix_fmt yuv420p
ff mpeg4.avi "${V[@]}" "${A[@]}" "${E[@]}" -c:v mpeg4 -qscale:v 2 -g 25 -bf 0 -c:a libmp3lame -b:a 128k -t 2
ff mpeg4.yuv -i "$media/mpeg4.avi" -map 0:v -f rawvideo -pix_fmt yuv420p
# The exact-picture table's B-frame files (information only).
ff mpeg4_bf.avi "${V[@]}" "${E[@]}" -threads 1 -c:v mpeg4 -q:v 4 -g 12 -bf 2
ff mpeg4_bf.yuv -i "$media/mpeg4_bf.avi" -map 0:v -fps_mode passthrough -f rawvideo -pix_fmt yuv420p
ff h264.mp4 "${V[@]}" "${E[@]}" -threads 1 -pix_fmt yuv420p -c:v libx264 -g 12 \
  -x264-params open-gop=0:scenecut=0:b-adapt=0:bframes=3:b-pyramid=normal
ff h264.yuv -i "$media/h264.mp4" -map 0:v -fps_mode passthrough -f rawvideo -pix_fmt yuv420p
ff tone.wav "${A[@]}" "${E[@]}" -c:a pcm_s16le
ff tone_wav.pcm -i "$media/tone.wav" -f s16le
ff tone.mp3 "${A[@]}" "${E[@]}" -c:a libmp3lame -b:a 192k
ff tone_mp3.pcm -i "$media/tone.mp3" -f s16le
ff tone.asf "${A[@]}" "${E[@]}" -c:a wmav2 -b:a 128k
ff tone_asf.pcm -i "$media/tone.asf" -f s16le
head -c 4096 /dev/zero | tr '\0' 'x' >"$media/not_media.avi"
cp "$media/raw_yuy2.avi" "$media/refused.IFO"
cp "$media/raw_yuy2.avi" "$media/refused.Iso"
mkdir -p "$media/a_directory"

win() { winepath -w "$1" 2>/dev/null; }
export IVOLOG_FILE ZEMBLO_FILE
IVOLOG_FILE=$(win "$work/ivolog.txt")
ZEMBLO_FILE=$(win "$work/zemblo.txt")
rm -f "$work/ivolog.txt" "$work/zemblo.txt"

# --- checks -----------------------------------------------------------------------------
failed=() skipped=() decoded=0
logs="$work/logs"
rm -rf "$logs"
mkdir -p "$logs"

# run NAME ALLOW_UNRENDERABLE PROGRAM ARGS...: one bounded Wine run; its output
# is kept, and printed in full when it fails.
run() {
  local name=$1 allow=$2 prog=$3; shift 3
  local log="$logs/$name.txt" rc=0
  timeout -k 10 120 wine "$bin/$prog" "$@" >"$log" 2>"$log.err" </dev/null || rc=$?
  tr -d '\r' <"$log" >"$log.tmp" && mv "$log.tmp" "$log"
  if [ "$rc" -eq 3 ] && [ "$allow" = yes ]; then
    echo "-- $name: skipped, Wine cannot render it: $(grep -m1 '^unrenderable' "$log")"
    skipped+=("$name")
    return 0
  fi
  if [ "$rc" -ne 0 ] || ! grep -q '^exit: clean' "$log" || grep -q '^FAIL' "$log"; then
    [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ] && echo "-- $name: timed out" >&2
    echo "-- $name: FAILED (exit $rc)" >&2
    cat "$log" >&2
    tail -n 20 "$log.err" >&2
    failed+=("$name")
    return 0
  fi
  echo "-- $name: passed ($(grep -c '^ok:' "$log") checks)"
  grep '^info:\|^drift:\|^decoded:' "$log" | sed 's/^/   /' || true
  return 0
}

M() { win "$media/$1"; }

echo "== wine: C host"
run module no pomrel_chost.exe module "$(M not_media.avi)" "$(M a_directory)" "$(M refused.IFO)" "$(M refused.Iso)"
# YUY2 pictures go through the grabber's own converter: luma exact, chroma
# within 2 of swscale's vertical average (the converter averages the two rows too).
run video_yuy2 yes pomrel_chost.exe video "$(M raw_yuy2.avi)" "$(M raw_yuy2.yuv)" 160 120 50 25 2
# MPEG-4: Wine decodes with GStreamer's libav plug-in, the same decoder as ffmpeg.
# Wine's MPEG-4 decoding loses one picture after streaming (re)starts: allowed once per run.
run video_mpeg4 yes pomrel_chost.exe video "$(M mpeg4.avi)" "$(M mpeg4.yuv)" 160 120 50 25 2 1
run audio_wav yes pomrel_chost.exe audio "$(M tone.wav)" "$(M tone_wav.pcm)" 44100 2 3 exact
# Compressed sound: Wine's decoders may differ from ffmpeg's in rounding and trimmed delay.
run audio_mp3 yes pomrel_chost.exe audio "$(M tone.mp3)" "$(M tone_mp3.pcm)" 44100 2 3 30
run audio_wma yes pomrel_chost.exe audio "$(M tone.asf)" "$(M tone_asf.pcm)" 44100 2 3 30
run probe_avi yes pomrel_chost.exe probe "$(M mpeg4.avi)" video+audio 2
run probe_wav yes pomrel_chost.exe probe "$(M tone.wav)" audio 3
run cycle_video yes pomrel_chost.exe cycle "$(M mpeg4.avi)" video 6
run cycle_audio yes pomrel_chost.exe cycle "$(M tone.mp3)" audio 6
run drift_yuy2 yes pomrel_chost.exe drift "$(M raw_yuy2.avi)" "$(M raw_yuy2.yuv)" 160 120 50 25 12 150
run drift_mpeg4 yes pomrel_chost.exe drift "$(M mpeg4.avi)" "$(M mpeg4.yuv)" 160 120 50 25 12 150 1

# The exact-picture table on what Wine's DirectShow renders: printed, not judged.
run exact_yuy2 yes pomrel_chost.exe exact "$(M raw_yuy2.avi)" "$(M raw_yuy2.yuv)" 160 120 25 12
run exact_mpeg4 yes pomrel_chost.exe exact "$(M mpeg4.avi)" "$(M mpeg4.yuv)" 160 120 25 25
run exact_mpeg4_bf yes pomrel_chost.exe exact "$(M mpeg4_bf.avi)" "$(M mpeg4_bf.yuv)" 160 120 25 12
run exact_h264 yes pomrel_chost.exe exact "$(M h264.mp4)" "$(M h264.yuv)" 160 120 25 12

# Something decoded at all: a picture equal in luma to ffmpeg's, or PCM.
for n in video_yuy2 video_mpeg4 audio_wav audio_mp3 audio_wma; do
  grep -q '^decoded:' "$logs/$n.txt" 2>/dev/null && decoded=$((decoded + 1))
done

# --- pomrel.exe ------------------------------------------------------------------------
# run_host NAME ARGS...: the host's own exit code decides.
run_host() {
  local name=$1; shift
  local log="$logs/$name.txt" rc=0
  timeout -k 10 120 wine "$bin/pomrel.exe" "$@" >"$log" 2>&1 </dev/null || rc=$?
  if [ "$rc" -ne 0 ]; then
    echo "-- $name: FAILED (exit $rc)" >&2
    cat "$log" >&2
    failed+=("$name")
    return 1
  fi
  echo "-- $name: exit 0"
}
luma() { ffmpeg "${X[@]}" -i "$1" -frames:v "$2" -vf extractplanes=y -f rawvideo "$3"; }

echo "== wine: pomrel.exe"
rm -f "$work"/host*.y4m "$work"/host*.wav "$work"/host*.md5 "$work"/host*.png  # nothing of an earlier run passes for this one
run_host host_info info || true
grep -q "DirectShow File Decoder" "$logs/host_info.txt" || { echo "-- host_info: no plug-in name" >&2; failed+=(host_info_name); }
run_host host_probe probe "$(M mpeg4.avi)" || true
if [[ " ${skipped[*]} " != *" video_mpeg4 "* ]] &&
  run_host host_video video "$(M mpeg4.avi)" -o "$(win "$work/host.y4m")" --frames 20; then
  luma "$work/host.y4m" 20 "$work/host_y.raw" && luma "$media/mpeg4.avi" 20 "$work/ref_y.raw"
  # Wine's MPEG-4 decoding loses picture 2 after a seek to the start (see
  # docs/wine.md): pictures 0, 1, 3, ... are accepted too, nothing else.
  luma "$media/mpeg4.avi" 21 "$work/ref_y21.raw"
  pic=$((160 * 120))
  { head -c $((2 * pic)) "$work/ref_y21.raw"; tail -c +$((3 * pic + 1)) "$work/ref_y21.raw"; } >"$work/ref_y_lost2.raw"
  if cmp -s "$work/host_y.raw" "$work/ref_y.raw"; then
    echo "-- host_video: luma of 20 pictures equals ffmpeg's decode"
  elif cmp -s "$work/host_y.raw" "$work/ref_y_lost2.raw"; then
    echo "-- host_video: luma of 20 pictures equals ffmpeg's decode, picture 2 lost by Wine's MPEG-4 decoding"
  else
    echo "-- host_video: luma differs from ffmpeg's decode" >&2
    failed+=(host_video_luma)
  fi
fi
if [[ " ${skipped[*]} " != *" audio_wav "* ]] &&
  run_host host_audio audio "$(M tone.wav)" -o "$(win "$work/host.wav")"; then
  ffmpeg "${X[@]}" -i "$work/host.wav" -f s16le "$work/host.pcm"
  if cmp -s "$work/host.pcm" "$media/tone_wav.pcm"; then
    echo "-- host_audio: PCM equals ffmpeg's decode"
  else
    echo "-- host_audio: PCM differs from ffmpeg's decode" >&2
    failed+=(host_audio_pcm)
  fi
fi
# The contact sheet through the same PNG writer as on Linux: a 2x2 grid of
# 160x120 tiles with 4-pixel gaps, as ffprobe reads it.
if [[ " ${skipped[*]} " != *" video_mpeg4 "* ]] &&
  run_host host_thumbs thumbs "$(M mpeg4.avi)" -o "$(win "$work/host_sheet.png")" --grid 2x2; then
  size=$(ffprobe -v error -show_entries stream=width,height -of csv=p=0 "$work/host_sheet.png" || true)
  if [ "$size" = "332,252" ]; then
    echo "-- host_thumbs: a 332x252 PNG sheet"
  else
    echo "-- host_thumbs: the sheet is \"$size\", not 332,252" >&2
    failed+=(host_thumbs_size)
  fi
fi

# Standard output as the target of -o: binary, the same bytes as a file, and
# readable by ffmpeg on a pipe (the WAV's sizes left open).
# host_pipe NAME OUT ARGS...: pomrel.exe ARGS with standard output into OUT.
host_pipe() {
  local name=$1 out=$2; shift 2
  local rc=0
  timeout -k 10 120 wine "$bin/pomrel.exe" "$@" >"$out" 2>"$logs/$name.err" </dev/null || rc=$?
  [ "$rc" -eq 0 ] && { echo "-- $name: exit 0"; return 0; }
  echo "-- $name: FAILED (exit $rc)" >&2
  cat "$logs/$name.err" >&2
  failed+=("$name")
  return 1
}
if [ -s "$work/host.y4m" ] && host_pipe host_video_pipe "$work/host_pipe.y4m" video "$(M mpeg4.avi)" -o - --frames 20; then
  if cmp -s "$work/host_pipe.y4m" "$work/host.y4m"; then
    echo "-- host_video_pipe: -o - gives the bytes of -o FILE"
  else
    echo "-- host_video_pipe: -o - differs from -o FILE" >&2
    failed+=(host_video_pipe_bytes)
  fi
fi
if [ -s "$work/host.wav" ] && host_pipe host_audio_pipe "$work/host_pipe.wav" audio "$(M tone.wav)" -o -; then
  if [ "$(head -c 8 "$work/host_pipe.wav" | od -An -tx1 | tr -d ' ')" = 52494646ffffffff ] &&
    ffmpeg "${X[@]}" -f wav -i - -f s16le - <"$work/host_pipe.wav" | cmp -s - "$media/tone_wav.pcm"; then
    echo "-- host_audio_pipe: open-sized WAV, PCM equals ffmpeg's decode"
  else
    echo "-- host_audio_pipe: not the open-sized WAV of ffmpeg's decode" >&2
    failed+=(host_audio_pipe_pcm)
  fi
fi

# framemd5: ffmpeg's header, and its hashes (Wine's lost picture 2 allowed, as above).
if [ -s "$work/host.y4m" ] && host_pipe host_framemd5 "$work/host.md5" framemd5 "$(M mpeg4.avi)" --frames 20; then
  tr -d '\r' <"$work/host.md5" >"$work/host.md5.tmp" && mv "$work/host.md5.tmp" "$work/host.md5"
  ffmpeg "${X[@]}" -i "$media/mpeg4.avi" -an -frames:v 21 -f framemd5 -pix_fmt yuv420p - |
    grep -v -e '^#software' -e '^#sar' >"$work/ref.md5"
  hashes() { grep -v '^#' "$1" | cut -d, -f6; }
  hashes "$work/host.md5" >"$work/host_hashes.txt"
  hashes "$work/ref.md5" | head -n 20 >"$work/ref_hashes.txt"
  hashes "$work/ref.md5" | sed 3d | head -n 20 >"$work/ref_hashes_lost2.txt"
  if ! cmp -s <(grep '^#' "$work/host.md5") <(grep '^#' "$work/ref.md5"); then
    echo "-- host_framemd5: header differs from ffmpeg's" >&2
    failed+=(host_framemd5_header)
  elif cmp -s "$work/host_hashes.txt" "$work/ref_hashes.txt"; then
    echo "-- host_framemd5: 20 hashes equal ffmpeg's"
  elif cmp -s "$work/host_hashes.txt" "$work/ref_hashes_lost2.txt"; then
    echo "-- host_framemd5: 20 hashes equal ffmpeg's, picture 2 lost by Wine's MPEG-4 decoding"
  else
    echo "-- host_framemd5: hashes differ from ffmpeg's" >&2
    failed+=(host_framemd5_hashes)
  fi
fi

# Quiet by default: without the channels' variables nothing of them reaches
# standard error (the null device takes them); -v brings them back.
if [ -s "$work/host.y4m" ]; then
  for mode in quiet verbose; do
    flag=() && [ "$mode" = verbose ] && flag=(-v)
    rc=0
    env -u IVOLOG_FILE -u ZEMBLO_FILE timeout -k 10 120 wine "$bin/pomrel.exe" video "$(M mpeg4.avi)" \
      -o "$(win "$work/host_$mode.y4m")" --frames 2 "${flag[@]}" >/dev/null 2>"$logs/host_$mode.err" </dev/null || rc=$?
    lines=$(grep -c 'DSVD' "$logs/host_$mode.err" || true)
    if [ "$rc" -ne 0 ] || [ ! -s "$work/host_$mode.y4m" ]; then
      echo "-- host_$mode: FAILED (exit $rc)" >&2
      cat "$logs/host_$mode.err" >&2
      failed+=("host_$mode")
    elif { [ "$mode" = quiet ] && [ "$lines" -eq 0 ]; } || { [ "$mode" = verbose ] && [ "$lines" -gt 0 ]; }; then
      echo "-- host_$mode: $lines channel lines on standard error"
    else
      echo "-- host_$mode: $lines channel lines on standard error" >&2
      failed+=("host_$mode")
    fi
  done
fi

# --- diagnostics through the Windows companions ---------------------------------------------
echo "== wine: diagnostics"
check_line() { # FILE TEXT
  if grep -qF "$2" "$1" 2>/dev/null; then echo "-- diag: $(basename "$1") has \"$2\""; else
    echo "-- diag: $(basename "$1") lacks \"$2\"" >&2; failed+=("diag:$2"); fi
}
check_line "$work/zemblo.txt" "DSVD Opening..."
check_line "$work/zemblo.txt" "DSVD Success to Load File"
check_line "$work/ivolog.txt" "DSVD Success to Load File"
check_line "$work/ivolog.txt" "DOZ ERROR::RenderFile Error!"
check_line "$work/ivolog.txt" "DSVD Failed to Load File"
[[ " ${skipped[*]} " == *" audio_wav "* ]] || check_line "$work/ivolog.txt" "DSAD Success to Load File"

echo "== wine: summary"
[ ${#skipped[@]} -eq 0 ] || echo "skipped (Wine cannot render): ${skipped[*]}"
if [ "$decoded" -eq 0 ]; then
  echo "wine-test: nothing decoded under Wine" >&2
  exit 1
fi
if [ ${#failed[@]} -gt 0 ]; then
  echo "wine-test: failed: ${failed[*]}" >&2
  exit 1
fi
echo "wine-test: all passed ($decoded media decoded; logs in $logs)"
