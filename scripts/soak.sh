#!/usr/bin/env bash
# Loads and unloads the built VST3 many times in many host processes side by side, and reports
# every crash, hang and sanitizer report it meets.
#
#   scripts/soak.sh [--cycles N] [--parallel P] [--per-process K] [--busy B] [--timeout S] [--build DIR]
#     --cycles N       load/unload cycles in all (default 2000)
#     --parallel P     host processes running at once (default 6)
#     --per-process K  cycles each process runs before it exits (default 10): process start-up
#                      and exit, with the plug-in's, are soaked too
#     --busy B         busy loops to run meanwhile, loading the machine (default 0)
#     --timeout S      seconds a process may take before it counts as hung (default 30 per cycle
#                      of a process, at least 300; five times that in a sanitizer build, whose
#                      processes run several times slower)
#     --build DIR      the build folder whose test_product and VST3 to use (default build/; an
#                      AddressSanitizer or ThreadSanitizer build folder works the same way)
#
# Each process is build/tests/test_product running LoadUnloadSoak.* (load, read the parameters,
# prepare, a few blocks on an audio thread, the state, unload). Core dumps are on; a process that
# crashes, hangs (its threads' stacks are written with gdb, then it is aborted for a core), fails
# a check or has a sanitizer report keeps its folder under <build>/soak/failed/. Fails when any did.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"

cycles=2000 parallel=6 per_process=10 busy=0 timeout_s="" build_dir="$top/build"
while (($#)); do
    case "$1" in
        --cycles) cycles="$2"; shift 2 ;;
        --parallel) parallel="$2"; shift 2 ;;
        --per-process) per_process="$2"; shift 2 ;;
        --busy) busy="$2"; shift 2 ;;
        --timeout) timeout_s="$2"; shift 2 ;;
        --build) build_dir="$(cd "$2" && pwd)"; shift 2 ;;
        *) echo "soak.sh: unknown argument $1 (see the top of the script)" >&2; exit 2 ;;
    esac
done

if [ "$build_dir" = "$top/build" ]; then
    "$top/scripts/build.sh" --target test_product >/dev/null
else
    export CCACHE_SLOPPINESS=time_macros CCACHE_BASEDIR="$top"
    cmake --build "$build_dir" --parallel "${SHARDLOOM_JOBS:-$(nproc)}" --target test_product >/dev/null
fi
host="$build_dir/tests/test_product"

# A ThreadSanitizer build of ten cycles took 3.5 minutes on a loaded machine: a deadline made for
# the plain build would call a slow sanitizer process hung.
if [ -z "$timeout_s" ]; then
    timeout_s=$((per_process * 30 > 300 ? per_process * 30 : 300))
    if grep -qE '^(CMAKE_CXX_FLAGS:STRING=.*-fsanitize=|SHARDLOOM_SANITIZE:STRING=.)' "$build_dir/CMakeCache.txt" 2>/dev/null; then
        timeout_s=$((timeout_s * 5))
    fi
fi

out="$build_dir/soak"
rm -rf "$out"
mkdir -p "$out/runs" "$out/failed"

ulimit -c unlimited 2>/dev/null || echo "soak.sh: core dumps cannot be switched on here" >&2
core_pattern="$(cat /proc/sys/kernel/core_pattern 2>/dev/null || echo unknown)"

# Sanitizer builds: every report ends the process with 66 (the clean case exits 0 as usual).
export TSAN_OPTIONS="halt_on_error=0 exitcode=66 second_deadlock_stack=1 suppressions=$top/scripts/tsan.supp ${TSAN_OPTIONS:-}"
export ASAN_OPTIONS="exitcode=66 ${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1 exitcode=66 ${UBSAN_OPTIONS:-}"

# shellcheck source=scripts/xvfb.sh
source "$top/scripts/xvfb.sh"
start_private_display

busy_pids=()
stop_everything()
{
    local pid
    for pid in "${busy_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    kill "$XVFB_PID" 2>/dev/null || true
}
trap stop_everything EXIT
for _ in $(seq 1 "$busy"); do
    (while :; do :; done) &
    busy_pids+=($!)
done

# One host process: its own folder (cores land in the working folder), a deadline.
run_one()
{
    local index="$1" run="$out/runs/$1" status=0 pid waited=0
    mkdir -p "$run"
    (cd "$run" && SHARDLOOM_SOAK_CYCLES="$per_process" exec "$host" --gtest_filter='LoadUnloadSoak.*' >"$run/log" 2>&1) &
    pid=$!
    while kill -0 "$pid" 2>/dev/null; do
        if ((waited >= timeout_s * 10)); then
            echo "hung after ${timeout_s} s" >>"$run/log"
            if command -v gdb >/dev/null; then
                gdb -p "$pid" -batch -ex "thread apply all bt" >"$run/stacks" 2>&1 || true
            fi
            kill -ABRT "$pid" 2>/dev/null || true
            sleep 5
            kill -KILL "$pid" 2>/dev/null || true
            break
        fi
        sleep 0.1
        waited=$((waited + 1))
    done
    wait "$pid" || status=$?
    if ((waited >= timeout_s * 10)); then
        echo "hang" >"$run/result"
    elif ((status == 0)); then
        echo "ok" >"$run/result"
    elif ((status == 66)); then
        echo "sanitizer" >"$run/result"
    elif ((status > 128)); then
        echo "signal $((status - 128))" >"$run/result"
    else
        echo "failed ($status)" >"$run/result"
    fi
    if [ "$(cat "$run/result")" = ok ]; then
        rm -rf "$run"
    else
        mv "$run" "$out/failed/$index"
    fi
}

processes=$(((cycles + per_process - 1) / per_process))
echo "soak.sh: $((processes * per_process)) cycles in $processes processes of $per_process, $parallel at once," \
     "$busy busy loops, a hang after $timeout_s s, core pattern '$core_pattern'"
start=$(date +%s)
worker()
{
    local w="$1" i
    for ((i = w; i < processes; i += parallel)); do
        run_one "$i"
    done
}
workers=()
for ((w = 0; w < parallel; ++w)); do
    worker "$w" &
    workers+=($!)
done
for pid in "${workers[@]}"; do wait "$pid"; done

failed=$(find "$out/failed" -mindepth 1 -maxdepth 1 -type d | wc -l)
echo "soak.sh: $((processes - failed)) of $processes processes ($(((processes - failed) * per_process)) cycles) clean" \
     "in $(($(date +%s) - start)) s"
if ((failed > 0)); then
    for run in "$out/failed"/*; do
        echo "  $(basename "$run"): $(cat "$run/result") (log, cores and stacks in $run)" >&2
    done
    exit 1
fi
