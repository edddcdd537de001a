#!/usr/bin/env bash
# Runs a command on a new Xvfb display of its own, so that what it grabs from the screen shows
# only its own windows (not those of tests running beside it). Without Xvfb the command runs on
# the display it was given.
set -u
command -v Xvfb >/dev/null 2>&1 || exec "$@"

# shellcheck source=scripts/xvfb.sh
source "$(dirname "$0")/xvfb.sh"
if ! start_private_display; then
    echo "on_private_display: Xvfb did not start; using DISPLAY=${DISPLAY:-}" >&2
fi
"$@"
