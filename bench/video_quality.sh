#!/usr/bin/env bash
# What the video's encoder settings cost and give: the whole show rendered
# headless at the default 1440x1080, timed (wall clock, start to end), its
# file's size, and the PSNR over RGB of seven of its pictures against the
# 4:3 snapshots of the same frames (video picture N is show frame N+1; the
# snapshot is the raster scaled as the video's pictures are, pixel for
# pixel). The snapshots are made once per binary and kept in the work folder.
# Usage: bench/video_quality.sh [BINARY] [mp4|webm|mkv]... (default: mp4 webm)
#   VIDEO_PSNR   the measuring tool (default: build/ci/tests/video_psnr)
#   WORK         where files go (default: a fresh temporary folder, removed)
#   EXTRA        more options for the render, e.g. "--video-quality 20"
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
binary=${1:-$root/build/ci/bin/textdemo}
shift $(( $# > 0 ? 1 : 0 ))
kinds=("$@")
[[ ${#kinds[@]} -gt 0 ]] || kinds=(mp4 webm)
psnr_tool=${VIDEO_PSNR:-$root/build/ci/tests/video_psnr}
readonly pictures=(1499 2999 4499 5999 7499 8999 10399)
arguments=(--headless --delay 200 --seed 1)
read -r -a extra <<<"${EXTRA:-}"

if [[ -n ${WORK:-} ]]; then
    work=$WORK
    mkdir -p "$work"
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi

# The show reads nothing at its prompt with --delay: an empty input.
: >"$work/stdin"

# The snapshots, once.
snapshots=()
pairs=()
for n in "${pictures[@]}"; do
    png=$work/snapshot-$((n + 1)).png
    pairs+=("$n:$png")
    [[ -s $png ]] || snapshots+=(--snapshot "$((n + 1)):$png")
done
if [[ ${#snapshots[@]} -gt 0 ]]; then
    "$binary" "${arguments[@]}" --snapshot-aspect 4:3 "${snapshots[@]}" \
        <"$work/stdin" >"$work/snapshots.out" 2>&1 || {
        echo "video_quality: the snapshots failed:" >&2
        cat "$work/snapshots.out" >&2
        exit 1
    }
fi

printf '%-5s %9s %8s' kind MB seconds
printf ' %7s' "${pictures[@]}"
printf '\n'
for kind in "${kinds[@]}"; do
    video=$work/show.$kind
    start=$(date +%s%N)
    "$binary" "${arguments[@]}" "${extra[@]}" --video "$video" <"$work/stdin" \
        >"$work/render.out" 2>&1 || {
        echo "video_quality: the $kind render failed:" >&2
        cat "$work/render.out" >&2
        exit 1
    }
    end=$(date +%s%N)
    bytes=$(stat -c %s "$video")
    measured_text=$("$psnr_tool" "$video" "${pairs[@]}")
    mapfile -t measured <<<"$measured_text"
    printf '%-5s %9.1f %8.1f' "$kind" "$(awk -v b="$bytes" 'BEGIN { print b / 1e6 }')" \
        "$(awk -v ns=$((end - start)) 'BEGIN { print ns / 1e9 }')"
    for line in "${measured[@]}"; do
        printf ' %7s' "${line#* }"
    done
    printf '\n'
done
