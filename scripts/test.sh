#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite under a private Xvfb display.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${SHARDLOOM_BUILD_DIR:-$top/build}"

"$top/scripts/setup.sh"
"$top/scripts/build.sh"

# shellcheck source=scripts/xvfb.sh
source "$top/scripts/xvfb.sh"
start_private_display

# GUI tests leave pictures of what they drew here.
export SHARDLOOM_SCREENSHOT_DIR="$build_dir/screenshots"
mkdir -p "$SHARDLOOM_SCREENSHOT_DIR"

cd "$build_dir"
ctest --output-on-failure --parallel "$(nproc)" "$@"

# A short load/unload soak of the built VST3 in host processes side by side.
"$top/scripts/soak.sh" --build "$build_dir" --cycles 12 --parallel 4 --per-process 3

# A short run of every fuzz target (the readers of outside input).
"$top/scripts/fuzz.sh" 10s
