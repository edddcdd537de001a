# Starts a private Xvfb display for tests and programs that need one (sourced, not run).
# Xvfb picks a free display number itself (-displayfd), so displays started side by side never
# share a number. JUCE's windowing asks for the window-manager atoms on a bare server: they are
# created first.
start_private_display()
{
    local number_file
    number_file="$(mktemp)"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -noreset -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
    XVFB_PID=$!
    local tries
    for tries in $(seq 1 100); do
        [ -s "$number_file" ] && break
        kill -0 "$XVFB_PID" 2>/dev/null || break
        sleep 0.05
    done
    if [ ! -s "$number_file" ]; then
        kill "$XVFB_PID" 2>/dev/null || true
        rm -f "$number_file"
        echo "Could not start Xvfb" >&2
        return 1
    fi
    export DISPLAY=":$(tr -d '[:space:]' <"$number_file")"
    rm -f "$number_file"
    local atom
    for atom in WM_PROTOCOLS WM_TAKE_FOCUS WM_DELETE_WINDOW _NET_WM_PING WM_CHANGE_STATE \
                WM_STATE _NET_WM_WINDOW_TYPE _NET_WM_STATE _NET_WM_STATE_HIDDEN; do
        xprop -root -f _X 32a -set _X "$atom" >/dev/null 2>&1 || true
    done
    trap 'kill "$XVFB_PID" 2>/dev/null || true' EXIT
    return 0
}
