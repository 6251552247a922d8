#!/usr/bin/env bash
# What a dead area costs a scan: norvane-carve over one cached 256 MiB image
# made of the corpus's raw image laid end to end, once as it is and once with
# 16 MiB in its middle that cannot be read (every read touching it fails with
# EIO, made by the fault library of the test build).
#   bench/dead_region_bench.sh [BUILD_DIR] [WORK_DIR]
# Prints both times, what the dead area added (target: a few seconds), and
# how many reads failed: on a real disk each failed read may cost seconds of
# the drive's own retries, so that count is what a failing card pays.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
work=${2:-$(mktemp -d /tmp/norvane-bench-XXXXXX)}
carve="$build/bin/norvane-carve"
fault="$build/tests/libnorvane_fault.so"
corpus=${NORVANE_CORPUS_DIR:-tests/corpus}
[ -x "$carve" ] || { echo "build norvane-carve first ($carve)"; exit 2; }
[ -f "$fault" ] || { echo "build the tests first, for the fault library ($fault)"; exit 2; }
[ -f "$corpus/raw.img" ] || { echo "no corpus at $corpus"; exit 2; }
trap 'rm -rf "$work"' EXIT

image="$work/image.img"
size=$((256 * 1024 * 1024))
dead="120M+16M"
copies=$(( size / $(stat -c %s "$corpus/raw.img") + 1 ))
for _ in $(seq "$copies"); do cat "$corpus/raw.img"; done 2>/dev/null | head -c "$size" > "$image" || true
cat "$image" > /dev/null

source bench/timing.sh

scan_healthy() { rm -rf "$work/out"; "$carve" --no-recover "$image" "$work/out"; }
scan_dead() {
    rm -rf "$work/out"
    LD_PRELOAD="$fault" NORVANE_FAULT_PATH="$image" NORVANE_FAULT_EIO="$dead" \
        "$carve" --no-recover "$image" "$work/out"
}

healthy=$(best_of_three scan_healthy)
with_dead=$(best_of_three scan_dead)

# Once more with every read of the image logged, to count the failed ones.
rm -rf "$work/out"
LD_PRELOAD="$fault" NORVANE_FAULT_PATH="$image" NORVANE_FAULT_EIO="$dead" NORVANE_FAULT_LOG="$work/reads.log" \
    "$carve" --no-recover "$image" "$work/out" > "$work/summary.txt" 2>/dev/null || true
failed=$(awk '$3 < 0' "$work/reads.log" | wc -l)
reads=$(wc -l < "$work/reads.log")

echo "image: 256 MiB, cached; dead area: $dead (EIO)"
printf 'scan without the dead area: %.2f s\n' "$healthy"
printf 'scan with the dead area:    %.2f s\n' "$with_dead"
printf 'added by the dead area:     %.2f s (target: a few seconds)\n' "$(calc "$with_dead - $healthy")"
echo "reads of the image: $reads, of which failed: $failed (one per sector would be 32768)"
echo "the program said: $(grep 'could not be read' "$work/summary.txt" || echo nothing about unreadable sectors)"
echo "unreadable ranges: $(tail -n +2 "$work/out/unreadable.tsv" | tr '\t\n' '+ ')"
