#!/usr/bin/env bash
# Scan and copy speed of norvane-carve against plain reading and copying, on
# one cached 1 GiB image made of the corpus's raw image laid end to end; then,
# as root, the same image as a drive: a loop device with direct I/O over the
# file on disk, scanned against dd's direct reading of it, with the page
# cache's size (and the drives' part of it) before and after the scans.
#   bench/carve_bench.sh [BUILD_DIR] [WORK_DIR]
# On a machine busy with other work the scan, which searches on one core while
# two threads read, gets less than its share: run it as root under
# `nice -n -15` there, so that the others yield to cat and to the scan alike.
# Where the kernel groups processes by session (autogroups), a nice value
# weighs only against the session's own processes: as root the script takes a
# session of its own and gives the whole of it that nice value. The processor
# time of cat and of the scan is printed beside their wall-clock times: when
# the machine is busy anyway, their ratio is what the scan's speed comes to.
# Prints times and the ratios (targets: scan >= 0.9 of cat, copy >= 0.8 of
# cp; the drive's scan near dd's speed, and a page cache that does not grow by
# the drive's size), the scan without reading dates and cameras beside it
# (its ratio should be the same within noise), the machine's load beside
# them, and, when engine_bench is built, a scan's peak memory with a 4.5 GiB
# video on the image (target under 100 MB).
set -euo pipefail
if [ "$(id -u)" = 0 ] && [ -w /proc/self/autogroup ] && [ -z "${NORVANE_BENCH_SESSION:-}" ] &&
    command -v setsid > /dev/null; then
    NORVANE_BENCH_SESSION=1 exec setsid -w "$0" "$@"
fi
[ -z "${NORVANE_BENCH_SESSION:-}" ] || echo "$(nice)" > /proc/self/autogroup 2> /dev/null || true
cd "$(dirname "$0")/.."
build=${1:-build}
work=${2:-$(mktemp -d /tmp/norvane-bench-XXXXXX)}
carve="$build/bin/norvane-carve"
corpus=${NORVANE_CORPUS_DIR:-tests/corpus}
[ -x "$carve" ] || { echo "build norvane-carve first ($carve)"; exit 2; }
[ -f "$corpus/raw.img" ] || { echo "no corpus at $corpus"; exit 2; }
loop=""
cleanup() {
    if [ -n "$loop" ]; then losetup -d "$loop" || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

image="$work/image.img"
size=$((1024 * 1024 * 1024))
copies=$(( size / $(stat -c %s "$corpus/raw.img") + 1 ))
for _ in $(seq "$copies"); do cat "$corpus/raw.img"; done 2>/dev/null | head -c "$size" > "$image" || true
cat "$image" > /dev/null; cat "$image" > /dev/null

source bench/timing.sh

read_image() { cat "$image" > /dev/null; }
scan_only() { rm -rf "$work/scan"; "$carve" --no-recover "$image" "$work/scan"; }
scan_bare() { rm -rf "$work/bare"; "$carve" --no-recover --no-details "$image" "$work/bare"; }
scan_and_copy() { rm -rf "$work/copy"; "$carve" "$image" "$work/copy" > "$work/copy.txt"; }

load_before=$(uptime)
cat_time=$(best_of_three read_image)
# Others may share the machine: the best of three runs is the one least
# disturbed by them.
scan_time=$(best_of_three scan_only)
bare_time=$(best_of_three scan_bare)
cat_cpu=$(least_cpu_of_three read_image)
bare_cpu=$(least_cpu_of_three scan_bare)
full_time=$(time_once scan_and_copy)
finds=$(grep -vc '^#' "$work/copy/report.tsv" || true)
bytes=$(awk -F'\t' '!/^#/ { total += $4 } END { print total + 0 }' "$work/copy/report.tsv")

printf 'image                 %d MiB (cached)\n' $((size / 1048576))
printf 'cat IMAGE >/dev/null  %.3f s  (%.0f MB/s)\n' "$cat_time" "$(calc "$size / $cat_time / 1000000")"
printf 'scan --no-recover     %.3f s  (%.0f MB/s)\n' "$scan_time" "$(calc "$size / $scan_time / 1000000")"
printf 'scan ratio            %.3f  (target 0.9: read time / scan time)\n' "$(calc "$cat_time / $scan_time")"
printf 'scan --no-details     %.3f s  ratio %.3f  (the dates and cameras not read beside the scan)\n' \
    "$bare_time" "$(calc "$cat_time / $bare_time")"
printf 'processor time        cat %.3f s, scan --no-details %.3f s: ratio %.3f (every thread, least of three)\n' \
    "$cat_cpu" "$bare_cpu" "$(calc "$cat_cpu / $bare_cpu")"
printf 'load                  %s%s\n' "${load_before#*load }" \
    "$([ -z "${NORVANE_BENCH_SESSION:-}" ] || echo "; the bench's session at nice $(nice)")"

# The scan as a drive: a loop device reading the image file with direct I/O,
# so neither dd nor the scan is served from memory.
page_cache_kb() { awk '/^(Buffers|Cached):/ { total += $2 } END { print total }' /proc/meminfo; }
# The part of it that holds block devices' bytes: others on the machine move
# the whole figure by hundreds of MiB, this one only by what drives brought in.
drive_cache_kb() { awk '/^Buffers:/ { print $2 }' /proc/meminfo; }
scan_drive() {
    if [ "$(id -u)" != 0 ] || ! command -v losetup > /dev/null; then
        echo "drive                 needs root and losetup: not measured"
        return
    fi
    loop=$(losetup --find --show --read-only --direct-io=on "$image")
    blockdev --flushbufs "$loop"
    dd_time=$(best_of_three dd if="$loop" of=/dev/null bs=4M iflag=direct)
    blockdev --flushbufs "$loop"
    # The kernel drops a device's cache when its last user closes it, which
    # would hide what the scan left there: hold it open meanwhile.
    local before after drive_before drive_after hold
    exec {hold}< "$loop"
    before=$(page_cache_kb)
    drive_before=$(drive_cache_kb)
    drive_time=$(best_of_three "$carve" --no-recover "$loop" "$work/drive")
    after=$(page_cache_kb)
    drive_after=$(drive_cache_kb)
    exec {hold}<&-
    printf 'drive                 %s, direct I/O %s\n' "$loop" "$(losetup --noheadings -O DIO "$loop" | tr -d ' ')"
    printf 'dd iflag=direct bs=4M %.3f s  (%.0f MB/s)\n' "$dd_time" "$(calc "$size / $dd_time / 1000000")"
    printf 'scan of the drive     %.3f s  (%.0f MB/s)\n' "$drive_time" "$(calc "$size / $drive_time / 1000000")"
    printf 'drive scan ratio      %.3f  (dd time / scan time)\n' "$(calc "$dd_time / $drive_time")"
    printf 'page cache            %d MiB before three scans, %d MiB after: %+d MiB for a %d MiB drive\n' \
        $((before / 1024)) $((after / 1024)) $(((after - before) / 1024)) $((size / 1048576))
    printf '  of it drives (Buffers) %d MiB before, %d MiB after: %+d MiB\n' \
        $((drive_before / 1024)) $((drive_after / 1024)) $(((drive_after - drive_before) / 1024))
    blockdev --flushbufs "$loop"
    losetup -d "$loop"
    loop=""
}
scan_drive

if [ "$bytes" -eq 0 ]; then
    echo "copy                  no finds in the image: no copy ratio"
    exit 0
fi
# The program times its copying itself: "Copied N files in S s, F failed".
copy_time=$(awk '/^Copied / { print $5 }' "$work/copy.txt")
head -c "$bytes" "$image" > "$work/same-bytes.bin"
cat "$work/same-bytes.bin" > /dev/null
copy_one() { rm -f "$work/cp-copy.bin"; cp "$work/same-bytes.bin" "$work/cp-copy.bin"; }
cp_time=$(best_of_three copy_one)
printf 'finds                 %d files, %d bytes\n' "$finds" "$bytes"
printf 'copy of all finds     %.3f s  (the whole run took %.3f s)\n' "$copy_time" "$full_time"
printf 'cp of the same bytes  %.3f s\n' "$cp_time"
printf 'copy ratio            %.3f  (target 0.8: cp time / copy time)\n' "$(calc "$cp_time / $copy_time")"
# The photos are decoded and the films checked after the copying, for the
# report's verdicts: apart from the copy's time.
check_line=$(grep '^Checked ' "$work/copy.txt" || true)
[ -z "$check_line" ] || printf 'whole checks          %s\n' "${check_line#Checked }"
printf 'load                  %s\n' "$(uptime | sed 's/.*load //')"

# A scan's memory does not grow with the files it finds: a sparse image with
# one long video, scanned by the engine alone.
if [ -x "$build/bin/engine_bench" ]; then
    "$build/bin/engine_bench" --long-video | sed 's/^/long video            /'
else
    echo "long video            build engine_bench for the peak memory with a 4.5 GiB video"
fi
