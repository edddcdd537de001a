#!/usr/bin/env bash
# Builds the engine, framework, modulation and headless DSP tests with ThreadSanitizer (JUCE
# included) into build-tsan/ and runs them on a private display, reporting every data race.
#
#   scripts/tsan.sh [EXECUTABLE...] [-- GTEST_ARGS...]
#     EXECUTABLE  test executables to run (default: test_dsp test_engines test_framework
#                 test_modulation); GTEST_ARGS go to each, e.g. -- --gtest_filter='Glitch*'
#
# Each executable's output is kept in build-tsan/tsan-logs/<name>.log. Fails when a test fails
# or ThreadSanitizer reports anything outside scripts/tsan.supp (which lists only races inside
# JUCE and the system libraries, each with its reason).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${SHARDLOOM_TSAN_BUILD_DIR:-$top/build-tsan}"

executables=()
while (($#)) && [ "$1" != "--" ]; do
    executables+=("$1")
    shift
done
[ "${1:-}" = "--" ] && shift
((${#executables[@]})) || executables=(test_dsp test_engines test_framework test_modulation)
# Without test arguments, all but the two tests that cannot hold under the sanitizer: its own
# malloc hides C allocations from the tests' counter, and the run is several times slower than
# the state reader's hang guard allows for.
(($#)) || set -- --gtest_filter='-AllocationCounter.CountsTheCAllocatorsToo:HostState.BlobsAtTheLimitsAreReadOrRefusedPromptly'

if [ ! -f "$build_dir/build.ninja" ]; then
    cmake -S "$top" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
          -DSHARDLOOM_SANITIZE=thread -DSHARDLOOM_BUILD_BENCH=OFF >/dev/null
fi
export CCACHE_SLOPPINESS=time_macros CCACHE_BASEDIR="$top"
cmake --build "$build_dir" --parallel "${SHARDLOOM_JOBS:-$(nproc)}" --target "${executables[@]}"

# shellcheck source=scripts/xvfb.sh
source "$top/scripts/xvfb.sh"
start_private_display

# halt_on_error=0: every report of a run, not only the first. A process that reported
# anything exits with 66, so a clean test run with races still fails.
export TSAN_OPTIONS="halt_on_error=0 exitcode=66 second_deadlock_stack=1 history_size=4 suppressions=$top/scripts/tsan.supp ${TSAN_OPTIONS:-}"

logs="$build_dir/tsan-logs"
mkdir -p "$logs"
failed=()
for name in "${executables[@]}"; do
    log="$logs/$name.log"
    echo "== $name"
    status=0
    "$build_dir/tests/$name" "$@" >"$log" 2>&1 || status=$?
    races=$(grep -c "^WARNING: ThreadSanitizer:" "$log" || true)
    grep -E "^\[  (PASSED|FAILED)  \]" "$log" || true
    echo "   ThreadSanitizer reports: $races (exit $status, log $log)"
    ((status == 0)) || failed+=("$name")
done

if ((${#failed[@]})); then
    echo "tsan.sh: failures or race reports in ${failed[*]}" >&2
    exit 1
fi
echo "tsan.sh: no race reported"
