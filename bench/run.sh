#!/usr/bin/env bash
# Runs every benchmark beside its anchor (what a user would use instead) and
# prints one table. Each figure and its anchor run in pairs, A B A B ..., each
# run a process of its own pinned with taskset to the same CPUs, so that both
# sides of a pair see the same machine; the ratio is taken per pair, and the
# table gives its median and its range over the pairs. Anchors are measured in
# the same run only.
#
#   bench/run.sh [--smoke] [--pairs N] [--cpus LIST] [--build DIR] [--only REGEX]
#
#   --smoke   the tests' small media, one pair, the least time per figure:
#             seconds, to show that every bench still runs (scripts/test.sh)
#   --pairs   pairs per figure (5; 1 with --smoke)
#   --cpus    the CPUs to pin to (taskset list; the first 4 this shell may use)
#   --build   the Linux build tree (build/linux)
#   --only    only the rows whose bench or figure matches REGEX
#
# Ratios are figure / anchor of the column named: for times (ns, us, ms) lower
# is better, for rates (pictures/s, sound_s/s) higher. "cores" is the CPU time
# over the wall time of each side (median over its runs). The last rows time
# the host's commands beside the ffmpeg tool's.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

smoke=0
pairs=
cpus=
build="$top/build/linux"
only=
while [ $# -gt 0 ]; do
  case $1 in
    --smoke) smoke=1 ;;
    --pairs) pairs=$2; shift ;;
    --cpus) cpus=$2; shift ;;
    --build) build=$(cd "$2" && pwd); shift ;;
    --only) only=$2; shift ;;
    *) echo "run.sh: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done
[ -n "$pairs" ] || { [ "$smoke" -eq 1 ] && pairs=1 || pairs=5; }
bin="$build/bin"

# The first 4 CPUs of this shell's mask ("0-3,8" style lists expanded).
if [ -z "$cpus" ]; then
  mask=$(taskset -pc $$ | sed 's/.*: //')
  list=()
  IFS=, read -ra parts <<< "$mask"
  for p in "${parts[@]}"; do
    if [[ $p == *-* ]]; then
      for ((c = ${p%-*}; c <= ${p#*-}; c++)); do list+=("$c"); done
    else
      list+=("$p")
    fi
  done
  cpus=$(IFS=,; echo "${list[*]:0:4}")
fi

# The media: the benchmarks' long files, or the tests' small ones.
if [ "$smoke" -eq 1 ]; then
  cmake --build "$build" --target audio_test_media video_test_media >/dev/null
  audio=(--media_dir="$build/testdata/media")
  wav=tone_s16.wav mp3=tone.mp3 m4a=tone.m4a
  video=(--media="$build/testdata/video/video_h264.mp4")
  graph=("${video[@]}")
  gbflags=(--benchmark_min_time=0.01)
else
  cmake --build "$build" --target bench_media >/dev/null
  audio=()
  wav=long.wav mp3=long.mp3 m4a=long.m4a
  video=()
  graph=()
  gbflags=()
fi

# The rows: bench program | figure | anchor (- for none) | column compared.
# Figure and anchor are benchmark names up to their arguments. exact_seek_bench
# has no small media: it runs without --smoke only.
rows=$(cat <<EOF
handshake_bench|BM_NextFrameRoundTrip/0/|BM_HandoffSpinThenPark/0/|real_time
handshake_bench|BM_NextFrameRoundTrip/1/|BM_HandoffBlocking/1/|real_time
handshake_bench|BM_HandoffEvents/0/|BM_HandoffSpinThenPark/0/|real_time
handshake_bench|BM_HandoffEvents/1/|BM_HandoffBlocking/1/|real_time
handshake_bench|BM_WakeParkedThread/0/|-|wake_median_us
pipeline_bench|BM_KitGraph_SourceInPlaceRenderer/|BM_BareLoop_TwoThreadHandoff/|real_time
$(for f in YUY2 UYVY Y41P RGB24 RGB32 YV12; do for s in 1920x1080 720x576; do for t in hot cold; do
    echo "converters_bench|$f/$s/$t/pomrel|$f/$s/$t/swscale|real_time"; done; done; done)
graph_bench|BM_Graph/|BM_PlainLibav/|pictures/s
video_bench|BM_DecoderSequential/threads:1/|BM_LibavSequential/threads:1/|pictures/s
video_bench|BM_DecoderSequential/threads:0/|BM_LibavSequential/threads:0/|pictures/s
video_bench|BM_DecoderRandomSeek/|BM_LibavRandomSeek/|median_ms
video_bench|BM_DecoderOpenToFirstPicture/|BM_LibavOpenToFirstPicture/|real_time
video_bench|BM_DecoderOpenToFirstPicture/|BM_LibavOpenToFirstPicture/|first_ms
audio_bench|BM_Decoder/$wav/|BM_PlainLoop/$wav/|sound_s/s
audio_bench|BM_Decoder/$mp3/|BM_PlainLoop/$mp3/|sound_s/s
audio_bench|BM_Decoder/$m4a/|BM_PlainLoop/$m4a/|sound_s/s
audio_bench|BM_DecoderSeek/$wav/|-|mean_ms
audio_bench|BM_DecoderSeek/$mp3/|-|mean_ms
audio_bench|BM_DecoderSeek/$m4a/|-|mean_ms
$(if [ "$smoke" -eq 0 ]; then for t in 1 0; do  # on the long media only
    echo "exact_seek_bench|BM_DecoderSeekFrame/file:0/threads:$t/|BM_Ffms2GetFrame/file:0/threads:$t/|median_ms"
    echo "exact_seek_bench|BM_DecoderSeekFrame/file:0/threads:$t/|BM_LibavSeekLoop/file:0/threads:$t/|median_ms"
    echo "exact_seek_bench|BM_DecoderSeekFrame/file:1/threads:$t/|BM_Ffms2GetFrame/file:1/threads:$t/|median_ms"
  done; fi)
EOF
)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# run PROGRAM NAME COLUMN: one pinned run of one benchmark; prints
# "VALUE UNIT CORES", or fails. Not on the table's input: the programs start
# the ffmpeg tool, which reads what it is given.
run() {
  local prog=$1 name=$2 column=$3 extra=()
  case $prog in
    audio_bench) extra=("${audio[@]}" "$wav" "$mp3" "$m4a") ;;
    video_bench) extra=("${video[@]}") ;;
    graph_bench) extra=("${graph[@]}") ;;
  esac
  local out="$work/out.json"
  # The benchmark names are regular expressions: escape what they hold.
  local filter="^$(printf '%s' "$name" | sed 's/[.+()]/\\&/g')"
  if ! taskset -c "$cpus" "$bin/$prog" "${gbflags[@]}" --benchmark_filter="$filter" \
      --benchmark_out="$out" --benchmark_out_format=json "${extra[@]}" </dev/null >"$work/stdout" 2>"$work/stderr"; then
    echo "run.sh: $prog $name failed:" >&2
    tail -n 5 "$work/stderr" >&2
    return 1
  fi
  # Google Benchmark's JSON holds one key per line.
  awk -v column="$column" '
    function val(line) { sub(/^[^:]*: */, "", line); sub(/,$/, "", line); gsub(/"/, "", line); return line }
    /"error_occurred": true/ { failed = 1 }
    $0 ~ "^ *\"" column "\":" { value = val($0) }
    /^ *"time_unit":/ { unit = val($0) }
    /^ *"cores":/ { cores = val($0) }
    /^ *"name":/ { n++ }
    END {
      if (failed || n != 1 || value == "") exit 1
      if (column != "real_time") unit = ""
      printf "%s %s %s\n", value, unit == "" ? "." : unit, cores == "" ? "-" : cores
    }' "$out" || { echo "run.sh: $prog $name gave no $column" >&2; return 1; }
}

# median / range of whitespace-separated numbers on stdin
median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.4g", m }'; }
range() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{ v[NR] = $1 } END { printf "%.3g-%.3g", v[1], v[NR] }'; }
trimmed() { printf '%s' "${1%/}"; }

echo "bench/run.sh: $pairs pair(s) per figure, pinned to CPUs $cpus, $(nproc) CPUs online"
grep -m1 'model name' /proc/cpuinfo | sed 's/.*: /CPU: /' || true
printf '%-16s %-34s %14s %5s  %-34s %14s %5s  %7s %13s  %s\n' bench figure value cores anchor value cores ratio range column
status=0
while IFS='|' read -r prog figure anchor column; do
  [ -n "$prog" ] || continue
  if [ -n "$only" ] && ! printf '%s %s\n' "$prog" "$figure" | grep -Eq "$only"; then continue; fi
  if [ ! -x "$bin/$prog" ]; then
    printf '%-16s %-34s %s\n' "$prog" "$(trimmed "$figure")" "(not built)"
    continue
  fi
  fv=() fc=() av=() ac=() ratios=()
  unit=
  ok=1
  for ((i = 0; i < pairs && ok; i++)); do
    if ! a=$(run "$prog" "$figure" "$column"); then ok=0; break; fi
    read -r v u c <<< "$a"
    fv+=("$v") fc+=("$c") unit=${u#.}
    [ "$anchor" = - ] && continue
    if ! b=$(run "$prog" "$anchor" "$column"); then ok=0; break; fi
    read -r w u2 c2 <<< "$b"
    av+=("$w") ac+=("$c2")
    ratios+=("$(awk -v a="$v" -v b="$w" 'BEGIN { printf "%.6g", b != 0 ? a / b : 0 }')")
  done
  if [ "$ok" -eq 0 ]; then
    printf '%-16s %-34s %s\n' "$prog" "$(trimmed "$figure")" "FAILED"
    status=1
    continue
  fi
  cores() { local s=" $* "; [[ $s == *" - "* ]] && echo - || echo "$s" | median; }
  fval="$(echo "${fv[*]}" | median)${unit:+ $unit}"
  if [ "$anchor" = - ]; then
    printf '%-16s %-34s %14s %5s  %-34s %14s %5s  %7s %13s  %s\n' "$prog" "$(trimmed "$figure")" "$fval" \
      "$(cores "${fc[@]}")" - - - - "$(echo "${fv[*]}" | range)" "$column"
  else
    printf '%-16s %-34s %14s %5s  %-34s %14s %5s  %7s %13s  %s\n' "$prog" "$(trimmed "$figure")" "$fval" \
      "$(cores "${fc[@]}")" "$(trimmed "$anchor")" "$(echo "${av[*]}" | median)${unit:+ $unit}" "$(cores "${ac[@]}")" \
      "$(echo "${ratios[*]}" | median)" "$(echo "${ratios[*]}" | range)" "$column"
  fi
done <<< "$rows"

# Whole commands beside the ffmpeg tool doing the same work: the host writing
# pictures and sound to /dev/null against ffmpeg writing raw YUV 4:2:0 and s16
# PCM there. Each pair runs both commands pinned as above; "1/wall_s" is the
# speed (the anchor's wall time over the figure's: higher is better), and
# "peak_rss_MB" the larger resident set of the two, as /usr/bin/time reports it.
if [ "$smoke" -eq 1 ]; then
  host_media=("video:$build/testdata/video/video_h264.mp4" "audio:$build/testdata/media/$wav"
    "audio:$build/testdata/media/$mp3" "audio:$build/testdata/media/$m4a")
else
  cmake --build "$build" --target video_bench_media >/dev/null
  host_media=("video:$build/testdata/video_bench/video_bench_1080p.mp4" "audio:$build/testdata/media/$wav"
    "audio:$build/testdata/media/$mp3" "audio:$build/testdata/media/$m4a")
fi

# time_command CMD...: one pinned run; prints "WALL_S CORES RSS_MB", or fails.
time_command() {
  if ! taskset -c "$cpus" /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$@" </dev/null >/dev/null 2>"$work/stderr"; then
    echo "run.sh: $* failed:" >&2
    tail -n 5 "$work/stderr" >&2
    return 1
  fi
  awk '{ wall = $1 > 0 ? $1 : 0.005; printf "%.4g %.3g %.4g\n", wall, ($2 + $3) / wall, $4 / 1024 }' "$work/time"
}

if [ -x "$bin/pomrel" ] && command -v ffmpeg >/dev/null && [ -x /usr/bin/time ]; then
  for entry in "${host_media[@]}"; do
    mode=${entry%%:*} file=${entry#*:}
    figure="pomrel $mode $(basename "$file")"
    if [ -n "$only" ] && ! printf 'host %s\n' "$figure" | grep -Eq "$only"; then continue; fi
    if [ "$mode" = video ]; then
      ours=("$bin/pomrel" video "$file" -o /dev/null)
      theirs=(ffmpeg -v error -nostdin -i "$file" -f rawvideo -pix_fmt yuv420p -y /dev/null)
      anchor="ffmpeg -f rawvideo yuv420p"
    else
      ours=("$bin/pomrel" audio "$file" -o /dev/null)
      theirs=(ffmpeg -v error -nostdin -i "$file" -f s16le -y /dev/null)
      anchor="ffmpeg -f s16le"
    fi
    fw=() fc=() fm=() aw=() ac=() am=() speed=() rss=()
    ok=1
    for ((i = 0; i < pairs; i++)); do
      a=$(time_command "${ours[@]}") && b=$(time_command "${theirs[@]}") || { ok=0; break; }
      read -r w1 c1 m1 <<< "$a"
      read -r w2 c2 m2 <<< "$b"
      fw+=("$w1") fc+=("$c1") fm+=("$m1") aw+=("$w2") ac+=("$c2") am+=("$m2")
      speed+=("$(awk -v a="$w1" -v b="$w2" 'BEGIN { printf "%.6g", b / a }')")
      rss+=("$(awk -v a="$m1" -v b="$m2" 'BEGIN { printf "%.6g", a / b }')")
    done
    if [ "$ok" -eq 0 ]; then
      printf '%-16s %-34s %s\n' host "$figure" "FAILED"
      status=1
      continue
    fi
    printf '%-16s %-34s %14s %5s  %-34s %14s %5s  %7s %13s  %s\n' host "$figure" \
      "$(echo "${fw[*]}" | median) s" "$(echo "${fc[*]}" | median)" "$anchor" "$(echo "${aw[*]}" | median) s" \
      "$(echo "${ac[*]}" | median)" "$(echo "${speed[*]}" | median)" "$(echo "${speed[*]}" | range)" "1/wall_s"
    printf '%-16s %-34s %14s %5s  %-34s %14s %5s  %7s %13s  %s\n' host "$figure" \
      "$(echo "${fm[*]}" | median) MB" - "$anchor" "$(echo "${am[*]}" | median) MB" - \
      "$(echo "${rss[*]}" | median)" "$(echo "${rss[*]}" | range)" "peak_rss_MB"
  done
else
  printf '%-16s %s\n' host "(not run: needs the pomrel host, ffmpeg and /usr/bin/time)"
fi
exit "$status"
