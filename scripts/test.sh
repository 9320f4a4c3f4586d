#!/usr/bin/env bash
# The whole test suite on a fresh Debian bookworm machine: installs what it needs,
# builds both targets, runs the Linux tests, runs them again under AddressSanitizer
# and UndefinedBehaviorSanitizer, and the threaded tests under ThreadSanitizer;
# after the Linux tests, every benchmark runs once on small media.
# Exits non-zero on any failure, and when no test ran at all.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

"$top/scripts/deps.sh"
"$top/scripts/check-format.sh"

jobs=$(nproc)
total_run=0

# run_ctest NAME [ctest args...]: runs the tests of build/NAME; a configuration
# with no matching tests is reported, not failed; the total is checked at the end.
run_ctest() {
  local name=$1; shift
  local log="$top/build/$name/ctest.log"
  echo "== tests: $name"
  set +e
  ctest --test-dir "$top/build/$name" -j "$jobs" --output-on-failure --no-tests=ignore "$@" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  set -e
  local n
  n=$(sed -n 's/.*tests passed, [0-9]* tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)
  [ -n "$n" ] || n=0
  total_run=$((total_run + n))
  [ "$rc" -eq 0 ] || { echo "test.sh: tests failed in $name" >&2; exit "$rc"; }
}

# on_two_cpus COMMAND...: runs COMMAND with this shell held to the first two
# CPUs it may use (one, on a one-CPU machine), as a small machine runs it.
on_two_cpus() {
  local mask first second
  mask=$(taskset -pc $$ | sed 's/.*: //')
  first=${mask%%[,-]*}
  case $mask in
    "$first"-*) second=$((first + 1)) ;;
    "$first",*) second=${mask#*,}; second=${second%%[,-]*} ;;
    *) second=$first ;;
  esac
  taskset -pc "$first,$second" $$ >/dev/null || echo "test.sh: cannot hold this shell to CPUs $first,$second; on all"
  "$@"
  taskset -pc "$mask" $$ >/dev/null || true
}

echo "== build: linux"
"$top/scripts/build.sh" linux
echo "== build: win32 (mingw-w64 i686)"
"$top/scripts/build.sh" win32 -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-mingw-i686.cmake" \
  -DPOMREL_BUILD_TESTS=OFF -DPOMREL_BUILD_BENCH=OFF
"$top/scripts/check-win32.sh" "$top/build/win32/bin"
"$top/scripts/wine-test.sh" "$top/build/win32/bin"

echo "== build: asan+ubsan"
"$top/scripts/build.sh" asan -DPOMREL_SANITIZE="address;undefined" -DPOMREL_BUILD_BENCH=OFF
echo "== build: tsan (threaded tests only)"
"$top/scripts/build.sh" tsan -DPOMREL_SANITIZE=thread -DPOMREL_BUILD_BENCH=OFF
echo "== build: fuzz (clang, libFuzzer, asan+ubsan; the fuzz targets and what they load)"
CC=clang CXX=clang++ "$top/scripts/build.sh" fuzz -DPOMREL_BUILD_FUZZ=ON -DPOMREL_SANITIZE="address;undefined" \
  -DPOMREL_BUILD_TESTS=OFF -DPOMREL_BUILD_BENCH=OFF

run_ctest linux
# A single stream is read and delivered on one thread where the CPUs leave
# none spare for reading ahead (sysfilters/SourceFilter.h): the streaming tests
# again on two CPUs, so that both ways run whatever the machine.
streaming='^(sysfilters|decoders|graph|formats|host|module)$'
on_two_cpus run_ctest linux -L "$streaming"
# Every benchmark once beside its anchor on small media, so that none rots.
echo "== bench smoke"
"$top/bench/run.sh" --smoke --build "$top/build/linux"
# Leak detection where no module is unloaded: LeakSanitizer's tracer crashes at
# exit in processes that loaded and freed a library with thread-local data (the
# module, the FFmpeg filters), after the tests themselves have passed. Those
# areas run with leak detection off; their COM objects are counted by the tests.
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 run_ctest asan -L '^(platform|com|kit|dshow|capture|graph|diag)$'
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 run_ctest asan -L '^(module|host|decoders|sysfilters)$'
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 run_ctest asan -LE '^(platform|com|kit|dshow|capture|graph|diag|module|host|decoders|sysfilters)$'
# The threaded and streaming tests, the system filters and the decoders on
# them included; FFmpeg's own libraries are not instrumented, so their internal
# atomics are suppressed. (Not the module and host tests: ThreadSanitizer's
# runtime crashes at exit after the module has been unloaded, as LSan's does.)
# The per-format position tables run the same threads as the decoder tests,
# over many files, and take minutes each under ThreadSanitizer: they run in
# the two builds above.
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$top/tests/sysfilters/tsan.supp" \
  run_ctest tsan -L '^(capture|kit|dshow|platform|graph|diag|sysfilters|decoders)$' \
  -E 'ExactPicturesTest|AudioPositionTest'
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$top/tests/sysfilters/tsan.supp" \
  on_two_cpus run_ctest tsan -L '^(graph|sysfilters|decoders)$' -E 'ExactPicturesTest|AudioPositionTest'
# A bounded smoke run of every fuzz target (fuzz/README.md: the long run).
# Leak detection off as above: the targets load the module and its filters.
ASAN_OPTIONS=detect_leaks=0 run_ctest fuzz -L '^fuzz$'

if [ "$total_run" -eq 0 ]; then
  echo "test.sh: no test ran" >&2
  exit 1
fi
echo "== all passed: $total_run test runs"
