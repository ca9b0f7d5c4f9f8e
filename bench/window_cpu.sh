#!/usr/bin/env bash
# The window's CPU use while the show plays: the program on a private X
# server (Xvfb, 1920x1200, so the default window is 1440x1080), its user and
# system time read from /proc over a stretch of the show (and the X server's,
# for comparison).
# Usage: bench/window_cpu.sh [BINARY] [SECONDS] [EXTRA OPTIONS...]
set -euo pipefail
binary=${1:-build/release/bin/textdemo}
seconds=${2:-60}
shift $(( $# > 2 ? 2 : $# ))
command -v Xvfb >/dev/null && command -v xdotool >/dev/null ||
    { echo "window_cpu: needs Xvfb and xdotool (scripts/install-deps --test)" >&2; exit 1; }

exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 1920x1200x24 -nolisten tcp >/dev/null 2>&1 &
server=$!
read -r -t 20 -u "$fd" display
export DISPLAY=:$display
program=
cleanup() {
    if [[ -n "$program" ]]; then
        kill "$program" 2>/dev/null || true
        wait "$program" 2>/dev/null || true
    fi
    kill "$server" 2>/dev/null || true
}
trap cleanup EXIT

"$binary" --window --delay 200 --seed 1 --audio none "$@" </dev/null >/dev/null 2>&1 &
program=$!
timeout 20 xdotool search --sync --onlyvisible --name '^textdemo$' >/dev/null
sleep 2

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
start_ticks=$(ticks "$program")
start_server=$(ticks "$server")
start_ns=$(date +%s%N)
sleep "$seconds"
end_ticks=$(ticks "$program")
end_server=$(ticks "$server")
end_ns=$(date +%s%N)
size=$(xdotool search --name '^textdemo$' getwindowgeometry | awk '/Geometry/ { print $2 }')
awk -v t=$((end_ticks - start_ticks)) -v x=$((end_server - start_server)) -v hz="$hz" \
    -v ns=$((end_ns - start_ns)) -v size="$size" 'BEGIN {
        printf "window %s: %.2f %% of one core over %.1f s (X server: %.2f %%)\n",
            size, 100 * t / hz / (ns / 1e9), ns / 1e9, 100 * x / hz / (ns / 1e9) }'
