#!/usr/bin/env bash
# Photos a camera wrote in pieces, joined again: a 4 GiB FAT32 card with
# 32 KiB clusters, shot on, photos deleted in camera, shot on again and
# formatted (tests/make_camera_card.sh), scanned for photos with and
# without rebuilding; then copied, and every copy held against the card's
# truth.
#   bench/rebuild_bench.sh [BUILD_DIR] [WORK_DIR] [PHOTOS]
# Prints the scan times (target: rebuilding within 2x of the scan without
# it), peak memory, and how many photos were in pieces and came back exact.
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
tests/make_camera_card.sh "$card" "$truth" "$photos" 4096 64
made_in=$(calc "$(date +%s.%N) - $started")
cat "$card" > /dev/null

as_found() { rm -rf "$work/as-found"; "$carve" --category photo --no-rebuild --no-recover "$card" "$work/as-found"; }
rebuilding() { rm -rf "$work/rebuilt"; "$carve" --category photo --no-recover "$card" "$work/rebuilt"; }
plain_time=$(best_of_three as_found)
rebuild_time=$(best_of_three rebuilding)
peak_kb=$( (/usr/bin/time -f '%M' "$carve" --category photo --no-recover "$card" "$work/peak" > /dev/null) 2>&1 | tail -1)

rm -rf "$work/copies"
"$carve" --category photo --sector-names "$card" "$work/copies" > "$work/copies.txt" 2>&1 || true
on_card=$(grep -vc '^#' "$truth")
in_pieces=$(awk -F'\t' '!/^#/ && $4 ~ /,/' "$truth" | wc -l)
declare -A wanted
while IFS=$'\t' read -r name _length sum pieces; do
    case "$name" in '#'*) continue ;; esac
    wanted[$sum]=$pieces
done < "$truth"
exact=0
exact_in_pieces=0
for copy in "$work"/copies/jpg/*; do
    sum=$(sha256sum "$copy" | cut -d' ' -f1)
    if [ -n "${wanted[$sum]+x}" ]; then
        exact=$((exact + 1))
        case "${wanted[$sum]}" in *,*) exact_in_pieces=$((exact_in_pieces + 1)) ;; esac
    fi
done
rebuilt_line=$(grep '^Rebuilt ' "$work/copies.txt" || echo "Rebuilt nothing")

printf 'card                  4096 MiB FAT32, 32 KiB clusters, %d photos on it (made in %.0f s)\n' "$on_card" "$made_in"
printf 'photos in pieces      %d\n' "$in_pieces"
printf 'scan, as found        %.3f s\n' "$plain_time"
printf 'scan, rebuilding      %.3f s  (%.2fx; target within 2x)\n' "$rebuild_time" "$(calc "$rebuild_time / $plain_time")"
printf 'peak memory           %d MB\n' $((peak_kb / 1024))
printf 'norvane-carve said    %s\n' "$rebuilt_line"
printf 'copies exact          %d of %d photos; %d of the %d in pieces\n' "$exact" "$on_card" "$exact_in_pieces" "$in_pieces"
[ -n "${2:-}" ] || rm -rf "$work"
