#!/usr/bin/env bash
# Installs what is missing, builds the program (the standalone and the VST3 plug-in, none of the
# tests or the benchmark: scripts/test.sh builds those) and starts the standalone program.
# With no DISPLAY (a build machine), the program is started on a private Xvfb display.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${SHARDLOOM_BUILD_DIR:-$top/build}"

"$top/scripts/setup.sh"
"$top/scripts/build.sh" --target Shardloom_Standalone Shardloom_VST3

app="$(find "$build_dir" -type f -name Shardloom -perm -u+x -path '*Standalone*' | head -n 1 || true)"
if [ -z "$app" ]; then
    echo "The standalone program was not found under $build_dir" >&2
    exit 1
fi
if [ -z "${DISPLAY:-}" ]; then
    # shellcheck source=scripts/xvfb.sh
    source "$top/scripts/xvfb.sh"
    start_private_display
    echo "No display: started the private display $DISPLAY (Xvfb). To look at it, install a VNC server"
    echo "(apt-get install x11vnc) and run: x11vnc -display $DISPLAY -localhost   (then a VNC viewer on"
    echo "localhost:5900); or, with apt-get install x11-apps imagemagick, take a picture:"
    echo "  xwd -root -display $DISPLAY | convert xwd:- shardloom.png"
fi
"$app" "$@"
