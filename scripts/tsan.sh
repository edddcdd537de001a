#!/usr/bin/env bash
# Builds the engine, framework, modulation and headless DSP tests and the product's host tests
# with ThreadSanitizer (JUCE and the built VST3 included) into build-tsan/ and runs them on a
# private display, reporting every data race.
#
#   scripts/tsan.sh [--busy N] [EXECUTABLE...] [-- GTEST_ARGS...]
#     --busy N    runs N busy loops beside the tests (a loaded machine), ended with the run
#     EXECUTABLE  test executables to run (default: test_dsp test_engines test_framework
#                 test_modulation test_product); GTEST_ARGS go to each, e.g.
#                 -- --gtest_filter='Glitch*'
#
# test_product runs its host cases by default (HostedPlugin.*: the built VST3 in a host written
# on the VST3 SDK's interfaces and in JUCE's VST3 hosting), each in the same process as its
# host. Each executable's output is kept in build-tsan/tsan-logs/<name>.log. Fails when a test
# fails or ThreadSanitizer reports anything outside scripts/tsan.supp (which lists only races
# wholly inside the system libraries, each with its reason: a race in JUCE or the VST3 SDK is
# mended by a patch in juce-patches/, never listed).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${SHARDLOOM_TSAN_BUILD_DIR:-$top/build-tsan}"

busy=0
if [ "${1:-}" = "--busy" ]; then
    busy="$2"
    shift 2
fi
executables=()
while (($#)) && [ "$1" != "--" ]; do
    executables+=("$1")
    shift
done
[ "${1:-}" = "--" ] && shift
((${#executables[@]})) || executables=(test_dsp test_engines test_framework test_modulation test_product)

# Without test arguments, each executable runs what can hold under the sanitizer: all but the
# tests whose measure it takes away (its own malloc hides C allocations from the tests' counter;
# the run is several times slower than the state reader's hang guard allows for; its own
# internal locks make a host's audio thread wait now and then, where the test counts any wait
# of the audio thread: measured, every such wait was in ThreadSanitizer's own futex, none in a
# lock of the plug-in's; two bound the message thread's own processor time for a step, which the
# sanitizer multiplies several times over), and of test_product its host cases.
default_filter()
{
    case "$1" in
        test_product) echo "--gtest_filter=HostedPlugin.*:-HostedPlugin.NoAudioBlockWaitsWhileTheHostsOtherThreadsSetValues" ;;
        *) echo "--gtest_filter=-AllocationCounter.CountsTheCAllocatorsToo:HostState.BlobsAtTheLimitsAreReadOrRefusedPromptly:PresetFiles.LongNamesAreBoundedByTheirBytesNotOnlyTheirCount:WebAnswers.ADownloadedPresetIsReadOffTheMessageThreadWhateverItHolds" ;;
    esac
}

if [ ! -f "$build_dir/build.ninja" ]; then
    cmake -S "$top" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
          -DSHARDLOOM_SANITIZE=thread -DSHARDLOOM_BUILD_BENCH=OFF >/dev/null
fi
export CCACHE_SLOPPINESS=time_macros CCACHE_BASEDIR="$top"
cmake --build "$build_dir" --parallel "${SHARDLOOM_JOBS:-$(nproc)}" --target "${executables[@]}"

# shellcheck source=scripts/xvfb.sh
source "$top/scripts/xvfb.sh"
start_private_display

# The busy loops end with the run, and so does the display (whose own EXIT trap this replaces).
busy_loops=()
end_run()
{
    local pid
    for pid in "${busy_loops[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    kill "$XVFB_PID" 2>/dev/null || true
}
trap end_run EXIT
for ((i = 0; i < busy; ++i)); do
    (while :; do :; done) &
    busy_loops+=("$!")
done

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
    if (($#)); then
        "$build_dir/tests/$name" "$@" >"$log" 2>&1 || status=$?
    else
        "$build_dir/tests/$name" "$(default_filter "$name")" >"$log" 2>&1 || status=$?
    fi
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
