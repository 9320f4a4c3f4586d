#!/bin/sh
# smoke.sh SECONDS TARGET ARTIFACTS CORPUS [SEED_DIR...]: one bounded run of a
# fuzz target from a fresh scratch corpus (the seed folders are only read),
# so that every run starts from the seeds and spends its time mutating. The
# engine's random seed is fixed (POMREL_FUZZ_SEED, 1 unless set), so that a
# run on the same tree mutates the same way: the suite checks what changed,
# and exploring is the long run's work (README.md).
set -e
seconds=$1 target=$2 artifacts=$3 corpus=$4
shift 4
rm -rf "$corpus"
mkdir -p "$corpus" "$artifacts"
exec "$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 \
  -seed="${POMREL_FUZZ_SEED:-1}" \
  -artifact_prefix="$artifacts/" "$corpus" "$@"
