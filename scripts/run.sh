#!/usr/bin/env bash
# Installs what is missing, builds everything and starts the standalone program.
# With no DISPLAY (a build machine), the program is started on a private Xvfb display.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${SHARDLOOM_BUILD_DIR:-$top/build}"

"$top/scripts/setup.sh"
"$top/scripts/build.sh"

app="$(find "$build_dir" -type f -name Shardloom -perm -u+x -path '*Standalone*' | head -n 1 || true)"
if [ -z "$app" ]; then
    echo "Built. (The standalone program is not part of this build yet.)"
    exit 0
fi
if [ -z "${DISPLAY:-}" ]; then
    # shellcheck source=scripts/xvfb.sh
    source "$top/scripts/xvfb.sh"
    start_private_display
    echo "No display: started the private display $DISPLAY (Xvfb). To look at it, run for example"
    echo "  x11vnc -display $DISPLAY -localhost   (then a VNC viewer on localhost:5900)"
    echo "or take a picture with: xwd -root -display $DISPLAY | convert xwd:- shardloom.png"
fi
"$app" "$@"
