#!/usr/bin/env bash
# The show's pace on the real clock: the whole show at --delay 200, timed
# from its start to its end, against the 211.36 s that its frames wait (10568
# frames of 20 ms; the show's own work is far below a millisecond a frame).
# In a window on a private X server (1920x1080: the default window is
# 1440x1080, and --fullscreen fills the screen) and in a terminal (tmux's).
# The time includes the program's start and end, a few milliseconds.
# Usage: bench/pace.sh [BINARY] [window|fullscreen|terminal]...
set -euo pipefail
binary=${1:-build/release/bin/textdemo}
shift $(( $# > 0 ? 1 : 0 ))
modes=("$@")
[[ ${#modes[@]} -gt 0 ]] || modes=(window fullscreen terminal)
readonly kShowSeconds=211.36
arguments=(--delay 200 --seed 1 --audio none)

report() {
    awk -v ns="$1" -v show="$kShowSeconds" \
        'BEGIN { printf "%.2f s, %+.2f %% against the show'\''s %.2f s\n", ns / 1e9, (ns / 1e9 / show - 1) * 100, show }'
}

timed() {
    local start end
    start=$(date +%s%N)
    "$@"
    end=$(date +%s%N)
    report $((end - start))
}

in_window() {
    command -v Xvfb >/dev/null || { echo "pace: needs Xvfb (scripts/install-deps --test)" >&2; exit 1; }
    local fd display server
    exec {fd}<> <(:)
    Xvfb -displayfd "$fd" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    server=$!
    read -r -t 20 -u "$fd" display
    DISPLAY=:$display "$binary" --window "$@" "${arguments[@]}" </dev/null >/dev/null 2>&1 || true
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
}

# A terminal of tmux's, 80x25: the show is timed inside it, and the time
# handed back in a file.
in_terminal() {
    command -v tmux >/dev/null || { echo "pace: needs tmux (scripts/install-deps --test)" >&2; exit 1; }
    local server="textdemo-pace-$$" times
    times=$(mktemp)
    tmux -L "$server" -f /dev/null new-session -d -x 80 -y 25 \
        "start=\$(date +%s%N); $binary ${arguments[*]}; echo \$(( \$(date +%s%N) - start )) > $times"
    while [[ ! -s $times ]]; do sleep 0.5; done
    tmux -L "$server" kill-server 2>/dev/null || true
    report "$(cat "$times")"
    rm -f "$times"
}

for mode in "${modes[@]}"; do
    printf '%-10s ' "$mode"
    case $mode in
    window) timed in_window ;;
    fullscreen) timed in_window --fullscreen ;;
    terminal) in_terminal ;;
    *) echo "pace: no mode $mode" >&2; exit 2 ;;
    esac
done
