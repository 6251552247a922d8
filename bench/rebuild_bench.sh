#!/usr/bin/env bash
# Photos and films a camera wrote in pieces, joined again: a 4 GiB FAT32
# card with 32 KiB clusters, shot on, photos deleted in camera, films shot
# into the holes (two with their index first, as phones write, two with it
# last, as most cameras do), more photos shot and the card formatted
# (tests/make_camera_card.sh); scanned for photos and films with and without
# rebuilding, then copied, and every copy held against the card's truth.
#   bench/rebuild_bench.sh [BUILD_DIR] [WORK_DIR] [PHOTOS]
# Prints the scan times (target: rebuilding within 2x of the scan without
# it), peak memory, and how many photos and films were in pieces and came
# back exact. Needs ffmpeg (libx264) for the films.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
work=${2:-$(mktemp -d /tmp/norvane-rebuild-XXXXXX)}
photos=${3:-750}
mkdir -p "$work"
carve="$build/bin/norvane-carve"
[ -x "$carve" ] || { echo "build norvane-carve first ($carve)"; exit 2; }
source bench/timing.sh

card=$work/card.img
truth=$work/truth.tsv
started=$(date +%s.%N)
# Films of a few MB: each fills several holes the deleted photos left.
films=()
ff=(ffmpeg -hide_banner -loglevel error -y)
x264=(-c:v libx264 -preset veryfast -pix_fmt yuv420p -b:v 1500k)
for i in 1 2 3 4; do
    film=$work/film_$i.mp4
    [ $((i % 2)) -eq 0 ] && index=(-movflags +faststart) || index=()
    "${ff[@]}" -f lavfi -i "testsrc2=size=640x480:rate=25:duration=$((4 + 2 * i))" \
        -f lavfi -i "sine=frequency=$((300 + 100 * i)):sample_rate=44100:duration=$((4 + 2 * i))" \
        "${x264[@]}" -c:a aac -b:a 64k "${index[@]}" "$film"
    films+=("$film")
done
tests/make_camera_card.sh "$card" "$truth" "$photos" 4096 64 "${films[@]}"
made_in=$(calc "$(date +%s.%N) - $started")
cat "$card" > /dev/null

kinds=(--category photo --category media)
as_found() { rm -rf "$work/as-found"; "$carve" "${kinds[@]}" --no-rebuild --no-recover "$card" "$work/as-found"; }
rebuilding() { rm -rf "$work/rebuilt"; "$carve" "${kinds[@]}" --no-recover "$card" "$work/rebuilt"; }
plain_time=$(best_of_three as_found)
rebuild_time=$(best_of_three rebuilding)
peak_kb=$( (/usr/bin/time -f '%M' "$carve" "${kinds[@]}" --no-recover "$card" "$work/peak" > /dev/null) 2>&1 | tail -1)

rm -rf "$work/copies"
"$carve" "${kinds[@]}" --sector-names "$card" "$work/copies" > "$work/copies.txt" 2>&1 || true
on_card=$(grep -vc '^#' "$truth")
in_pieces=$(awk -F'\t' '!/^#/ && $4 ~ /,/' "$truth" | wc -l)
declare -A film_sums
for film in "${films[@]}"; do
    film_sums[$(sha256sum "$film" | cut -d' ' -f1)]=1
done
films_in_pieces=0
while IFS=$'\t' read -r name _length sum pieces; do
    case "$name" in '#'*) continue ;; esac
    if [ -n "${film_sums[$sum]+x}" ]; then
        case "$pieces" in *,*) films_in_pieces=$((films_in_pieces + 1)) ;; esac
    fi
done < "$truth"
declare -A wanted
while IFS=$'\t' read -r name _length sum pieces; do
    case "$name" in '#'*) continue ;; esac
    wanted[$sum]=$pieces
done < "$truth"
exact=0
exact_in_pieces=0
films_exact=0
for copy in "$work"/copies/jpg/* "$work"/copies/mp4/*; do
    [ -f "$copy" ] || continue
    sum=$(sha256sum "$copy" | cut -d' ' -f1)
    if [ -n "${wanted[$sum]+x}" ]; then
        exact=$((exact + 1))
        case "${wanted[$sum]}" in *,*) exact_in_pieces=$((exact_in_pieces + 1)) ;; esac
        if [ -n "${film_sums[$sum]+x}" ]; then films_exact=$((films_exact + 1)); fi
    fi
done

printf 'card                  4096 MiB FAT32, 32 KiB clusters, %d photos and films on it (made in %.0f s)\n' "$on_card" "$made_in"
printf 'files in pieces       %d (%d of the %d films)\n' "$in_pieces" "$films_in_pieces" "${#films[@]}"
printf 'scan, as found        %.3f s\n' "$plain_time"
printf 'scan, rebuilding      %.3f s  (%.2fx; target within 2x)\n' "$rebuild_time" "$(calc "$rebuild_time / $plain_time")"
printf 'peak memory           %d MB\n' $((peak_kb / 1024))
grep '^Rebuilt ' "$work/copies.txt" | sed 's/^/norvane-carve said    /' || echo "norvane-carve said    nothing rebuilt"
printf 'copies exact          %d of %d files; %d of the %d in pieces; %d of the %d films\n' "$exact" "$on_card" \
    "$exact_in_pieces" "$in_pieces" "$films_exact" "${#films[@]}"
[ -n "${2:-}" ] || rm -rf "$work"
