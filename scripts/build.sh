#!/usr/bin/env bash
# Configures and builds everything (library, plug-in, app, tests, benchmark) into build/, or only
# the targets named after --target (the arguments go to cmake --build).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${SHARDLOOM_BUILD_DIR:-$top/build}"

export CCACHE_SLOPPINESS=time_macros
export CCACHE_BASEDIR="$top"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"

jobs="${SHARDLOOM_JOBS:-$(nproc)}"
# Configure once, or again when a build type is asked for: Ninja re-runs CMake by itself when a
# CMake file changes, and configuring on every call would rewrite JUCE's binary-data input list
# and so rebuild and relink the fonts and everything linking them each time.
if [ ! -f "$build_dir/build.ninja" ] || [ -n "${SHARDLOOM_BUILD_TYPE:-}" ]; then
    cmake -S "$top" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${SHARDLOOM_BUILD_TYPE:-Release}" >/dev/null
fi
cmake --build "$build_dir" --parallel "$jobs" "$@"
