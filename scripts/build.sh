#!/usr/bin/env bash
# Configures and builds everything (library, plug-in, app, tests, benchmark) into build/.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${SHARDLOOM_BUILD_DIR:-$top/build}"

export CCACHE_SLOPPINESS=time_macros
export CCACHE_BASEDIR="$top"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"

jobs="${SHARDLOOM_JOBS:-$(nproc)}"
cmake -S "$top" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${SHARDLOOM_BUILD_TYPE:-Release}" >/dev/null
cmake --build "$build_dir" --parallel "$jobs" "$@"
