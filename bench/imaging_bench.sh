#!/usr/bin/env bash
# What making a disk image costs: norvane-carve --image beside dd.
#   bench/imaging_bench.sh [BUILD_DIR] [WORK_DIR]
# 1. A cached 1 GiB image copied by dd bs=4M and by norvane-carve --image
#    (target: at least 0.8 of dd's speed). Like plain dd, the imaging leaves
#    its copy in the system's cache at the end; while it runs, it syncs the
#    image before a map only every 30 seconds (a run this short does not
#    reach one). dd with conv=fdatasync, which ends with its copy on the
#    disk, is printed beside it. Each run starts with nothing left to write
#    of the one before (a sync, untimed), and the load of the machine is
#    printed before and after, and the processor time of each (user and
#    system, the least of three), which other work on the machine sways less.
# 2. A cached 256 MiB image with 16 MiB in its middle that cannot be read
#    (every read touching it fails with EIO, made by the fault library of the
#    test build), imaged with every pass: the time the dead area adds, and the
#    failed reads by size. On a real disk each failed read may cost seconds:
#    the first pass pays a few dozen, the last one reads every dead sector once.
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
source bench/timing.sh

# A failed run (the dead area's exit status) is timed all the same.
quietly() { "$@" > /dev/null 2>&1 || true; }

# The best of three runs, each after the disk took what earlier ones wrote:
# wall-clock seconds, and the least processor time (user + system) of the
# three, which the other work of a busy machine changes far less.
settled_best_of_three() {
    local best="" least="" wall user system TIMEFORMAT="%R %U %S"
    for _ in 1 2 3; do
        sync
        read -r wall user system < <({ time quietly "$@"; } 2>&1)
        if [ -z "$best" ] || [ "$(calc "$wall < $best")" = 1 ]; then best=$wall; fi
        local cpu; cpu=$(calc "$user + $system")
        if [ -z "$least" ] || [ "$(calc "$cpu < $least")" = 1 ]; then least=$cpu; fi
    done
    echo "$best $least"
}

# The corpus's raw image laid end to end, so that the bytes are real files'.
make_source() {
    local size=$2 copies
    copies=$(( size / $(stat -c %s "$corpus/raw.img") + 1 ))
    for _ in $(seq "$copies"); do cat "$corpus/raw.img"; done 2>/dev/null | head -c "$size" > "$1" || true
    cat "$1" > /dev/null
}

big="$work/big.img"
make_source "$big" $((1024 * 1024 * 1024))
out="$work/out.img"
dd_plain() { rm -f "$out"; dd if="$big" of="$out" bs=4M status=none; }
dd_synced() { rm -f "$out"; dd if="$big" of="$out" bs=4M conv=fdatasync status=none; }
imaging() { rm -f "$out" "$out.map"; "$carve" --image "$big" "$out"; }
echo "load before: $(uptime)"
read -r t_dd cpu_dd < <(settled_best_of_three dd_plain)
read -r t_dd_synced cpu_dd_synced < <(settled_best_of_three dd_synced)
read -r t_image cpu_image < <(settled_best_of_three imaging)
echo "load after:  $(uptime)"
cmp -s "$big" "$out" || echo "the image differs from its source!"
rm -f "$out" "$out.map"

mib() { calc "1024 / $1"; }
echo "1 GiB cached image ($(nproc) cores)"
printf 'dd bs=4M:                  %.2f s  %6.0f MiB/s  processor %.2f s\n' "$t_dd" "$(mib "$t_dd")" "$cpu_dd"
printf 'dd bs=4M conv=fdatasync:   %.2f s  %6.0f MiB/s  processor %.2f s\n' "$t_dd_synced" "$(mib "$t_dd_synced")" "$cpu_dd_synced"
printf 'norvane-carve --image:     %.2f s  %6.0f MiB/s  processor %.2f s\n' "$t_image" "$(mib "$t_image")" "$cpu_image"
printf 'speed beside dd bs=4M:     %.2f (target: at least 0.8)\n' "$(calc "$t_dd / $t_image")"
printf 'beside dd conv=fdatasync:  %.2f\n' "$(calc "$t_dd_synced / $t_image")"
printf 'processor time beside dd:  %.2f of dd bs=4M'"'"'s\n' "$(calc "$cpu_image / $cpu_dd")"
rm -f "$big"

small="$work/small.img"
make_source "$small" $((256 * 1024 * 1024))
dead="120M+16M"
healthy() { rm -f "$out" "$out.map"; "$carve" --image "$small" "$out"; }
with_dead() {
    rm -f "$out" "$out.map"
    LD_PRELOAD="$fault" NORVANE_FAULT_PATH="$small" NORVANE_FAULT_EIO="$dead" "$carve" --image "$small" "$out"
}
read -r t_healthy _ < <(settled_best_of_three healthy)
read -r t_dead _ < <(settled_best_of_three with_dead)
rm -f "$out" "$out.map"
LD_PRELOAD="$fault" NORVANE_FAULT_PATH="$small" NORVANE_FAULT_EIO="$dead" NORVANE_FAULT_LOG="$work/reads.log" \
    "$carve" --image "$small" "$out" > "$work/summary.txt" 2>/dev/null || true
echo
echo "256 MiB cached image; dead area: $dead (EIO)"
printf 'imaging without the dead area: %.2f s\n' "$t_healthy"
printf 'imaging with the dead area:    %.2f s\n' "$t_dead"
printf 'added by the dead area:        %.2f s (target: a few seconds)\n' "$(calc "$t_dead - $t_healthy")"
echo "failed reads: $(awk '$3 < 0 && $2 > 512' "$work/reads.log" | wc -l) of more than a sector (the fast pass's and the scrape's pieces), $(awk '$3 < 0 && $2 <= 512' "$work/reads.log" | wc -l) of one sector (the trim and scrape: 32768 dead sectors)"
echo "the map's unreadable ranges: $(grep -v '^#' "$out.map" | awk '$3 == "-"' | tr '\n' ';')"
