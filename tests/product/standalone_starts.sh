#!/usr/bin/env bash
# Starts the standalone program on the test display, with a private home folder, and passes
# when its window appears. On a machine with no sound card it must come up without a device.
# It runs on a display of its own, so no other test's window can pass for its window.
set -u
app="$1"
[ -n "${DISPLAY:-}" ] || { echo "no display"; exit 1; }
home="$(mktemp -d)"
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -rf "$home"' EXIT
HOME="$home" XDG_CONFIG_HOME="$home/.config" SHARDLOOM_USER_DATA="$home/data" SHARDLOOM_SHARED_DATA="$home/shared" \
    "$app" >"$home/out.log" 2>&1 &
pid=$!
# A loaded machine can take many seconds to start the program: wait for up to a minute.
deadline=$((SECONDS + 60))
while [ "$SECONDS" -lt "$deadline" ]; do
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "the program exited:"; cat "$home/out.log"; exit 1
    fi
    if xwininfo -root -tree 2>/dev/null | grep -q '"Shardloom"'; then
        # Without a device the program says so once, not once per layer that noticed.
        said=$(grep -c 'No audio device' "$home/out.log")
        [ "$said" -le 1 ] || { echo "the missing device was reported $said times:"; cat "$home/out.log"; exit 1; }
        echo "window shown"; exit 0
    fi
    sleep 0.1
done
echo "no window within 60 s"; cat "$home/out.log"; exit 1
