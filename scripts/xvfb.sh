# Starts a private Xvfb display for tests and programs that need one (sourced, not run).
# JUCE's windowing asks for the window-manager atoms on a bare server: create them first.
start_private_display()
{
    local display_number
    for display_number in $(seq 90 130); do
        [ -e "/tmp/.X${display_number}-lock" ] && continue
        Xvfb ":${display_number}" -screen 0 1280x1024x24 -noreset -nolisten tcp >/dev/null 2>&1 &
        XVFB_PID=$!
        export DISPLAY=":${display_number}"
        local tries
        for tries in $(seq 1 50); do
            xprop -root >/dev/null 2>&1 && break
            sleep 0.1
        done
        if xprop -root >/dev/null 2>&1; then
            local atom
            for atom in WM_PROTOCOLS WM_TAKE_FOCUS WM_DELETE_WINDOW _NET_WM_PING WM_CHANGE_STATE \
                        WM_STATE _NET_WM_WINDOW_TYPE _NET_WM_STATE _NET_WM_STATE_HIDDEN; do
                xprop -root -f _X 32a -set _X "$atom" >/dev/null 2>&1 || true
            done
            trap 'kill "$XVFB_PID" 2>/dev/null || true' EXIT
            return 0
        fi
        kill "$XVFB_PID" 2>/dev/null || true
    done
    echo "Could not start Xvfb" >&2
    return 1
}
