#!/usr/bin/env bash
# What each capture costs here: the wall time of a headless run that writes
# it, and the file's size, for the whole show and for a 10 s clip of the
# plasma (frames 2501-3000, the stretch that codes worst). Optionally on a
# given set of cores (taskset's list), to see how a render scales.
# Usage: bench/format_costs.sh [BINARY] [CORES] [FORMAT...]
#   FORMAT: mp4 mkv webm gif html wav cast (default: all of them)
set -euo pipefail
binary=${1:-build/release/bin/textdemo}
cores=${2:-}
shift $(( $# > 2 ? 2 : $# ))
formats=("$@")
[[ ${#formats[@]} -gt 0 ]] || formats=(mp4 mkv webm gif html wav cast)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
pin=()
[[ -z "$cores" ]] || pin=(taskset -c "$cores")

option_for() {
    case $1 in
        html) echo --html ;;
        wav) echo --wav ;;
        cast) echo --record ;;
        *) echo --video ;;
    esac
}

printf '%-6s %-10s %10s %12s\n' format stretch seconds bytes
for format in "${formats[@]}"; do
    for stretch in show clip; do
        file="$out/show.$format"
        clip=()
        [[ $stretch == show ]] || clip=(--clip 2501-3000)
        start=$(date +%s%N)
        "${pin[@]}" "$binary" --headless --delay 200 --seed 1 "${clip[@]}" \
            "$(option_for "$format")" "$file" >/dev/null 2>&1 </dev/null
        end=$(date +%s%N)
        printf '%-6s %-10s %10.2f %12d\n' "$format" "$stretch" \
            "$(awk -v ns=$((end - start)) 'BEGIN { print ns / 1e9 }')" "$(stat -c %s "$file")"
        rm -f "$file"
    done
done
