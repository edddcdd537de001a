#!/usr/bin/env bash
# Builds and runs the benchmark program; extra arguments go to Google Benchmark
# (e.g. --benchmark_filter=Filter/ or --benchmark_repetitions=3).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${SHARDLOOM_BUILD_DIR:-$top/build}"

"$top/scripts/build.sh" --target shardloom_bench
exec "$build_dir/bench/shardloom_bench" "$@"
