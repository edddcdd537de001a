#!/usr/bin/env bash
# Runs a command on a new Xvfb display of its own, so that what it grabs from the screen shows
# only its own windows (not those of tests running beside it). Without Xvfb the command runs on
# the display it was given.
set -u
command -v Xvfb >/dev/null 2>&1 || exec "$@"

number_file="$(mktemp)"
# Xvfb picks a free display number itself and writes it once it accepts connections.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -noreset -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; rm -f "$number_file"' EXIT
for _ in $(seq 1 100); do
    [ -s "$number_file" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.05
done
if [ ! -s "$number_file" ]; then
    echo "on_private_display: Xvfb did not start; using DISPLAY=${DISPLAY:-}" >&2
    "$@"
    exit $?
fi
export DISPLAY=":$(tr -d '[:space:]' <"$number_file")"
# JUCE's windowing asks for the window-manager atoms on a bare server: create them first.
for atom in WM_PROTOCOLS WM_TAKE_FOCUS WM_DELETE_WINDOW _NET_WM_PING WM_CHANGE_STATE \
            WM_STATE _NET_WM_WINDOW_TYPE _NET_WM_STATE _NET_WM_STATE_HIDDEN; do
    xprop -root -f _X 32a -set _X "$atom" >/dev/null 2>&1 || true
done
"$@"
