#!/usr/bin/env bash
# Makes a camera card the way a camera leaves one: a FAT32 image shot on,
# some photos deleted in camera, shot on again (the new photos filling the
# holes first-free, so the larger ones are cut in pieces), then formatted.
#   tests/make_camera_card.sh CARD TRUTH [PHOTOS [SIZE_MIB [CLUSTER_SECTORS [PHOTO…]]]]
# CARD: the image to write. TRUTH: a table of every photo on the card before
# the format: name, length, sha256, pieces ("offset+length,offset+length…",
# bytes in the image). PHOTOS: how many photos in the first round (default
# 24; a third are deleted, and as many again are shot after). CLUSTER_SECTORS:
# 512-byte sectors per cluster (default 8). PHOTO…: real photos, shot first in
# round two. The others are made with ImageMagick from a seed, so a card is
# the same on every machine.
set -euo pipefail
card=$1
truth=$2
photos=${3:-24}
size_mib=${4:-264}
cluster_sectors=${5:-8}
shift $(( $# < 5 ? $# : 5 ))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 4 KiB clusters by default: the smallest a FAT32 card of this size takes, so
# that even small photos are cut where a camera's 32 KiB clusters would cut
# large ones.
rm -f "$card"
mkfs.fat -F 32 -s "$cluster_sectors" -S 512 -C "$card" $((size_mib * 1024)) > /dev/null

field() { minfo -i "$card" | sed -n "s/^$1[:=] *\([0-9]*\).*/\1/p" | head -1; }
sector=$(field "sector size")
cluster=$(( $(field "cluster size") * sector ))
data_start=$(( ($(field "reserved (boot) sectors") + $(field "fats") * $(field "Big fatlen")) * sector ))
info_sector=$(field "infoSector location")

# A camera allocates from the first free cluster: forget the next-free hint
# mtools keeps in the FSInfo sector, before each photo.
first_free() {
    printf '\xff\xff\xff\xff' | dd of="$card" bs=1 seek=$((info_sector * sector + 492)) conv=notrunc status=none
}

make_photo() {  # seed width height file
    convert -size "$2x$3" pattern:checkerboard -seed "$1" -attenuate 0.5 +noise Impulse \
        -quality 85 "$4"
}

photo_name() { printf '%s/DSC_%04d.JPG' "$work" "$1"; }

put() {  # file: written to the card where a camera would write it
    first_free
    mcopy -i "$card" "$1" "::$(basename "$1")"
}

shoot() {  # number width height
    make_photo "$1" "$2" "$3" "$(photo_name "$1")"
    put "$(photo_name "$1")"
}

# Round one: photos of a few sizes, then every third deleted in camera.
for i in $(seq 1 "$photos"); do
    shoot "$i" $((320 + (i * 97) % 480)) $((240 + (i * 61) % 360))
done
for i in $(seq 1 3 "$photos"); do
    mdel -i "$card" "::$(printf 'DSC_%04d.JPG' "$i")"
done
# Round two: larger photos, each filling the holes from the first.
number=$photos
for photo in "$@"; do
    number=$((number + 1))
    cp "$photo" "$(photo_name "$number")"
    put "$(photo_name "$number")"
done
for i in $(seq $((number + 1)) $((number + photos / 3))); do
    shoot "$i" $((640 + (i * 53) % 640)) $((480 + (i * 37) % 480))
done

# The truth, read before the format throws the allocation table away.
printf '# name\tlength\tsha256\tpieces\n' > "$truth"
for name in $(mdir -b -i "$card" :: | sed 's|^::/||'); do
    mcopy -n -i "$card" "::$name" "$work/out.bin"
    length=$(stat -c %s "$work/out.bin")
    sum=$(sha256sum "$work/out.bin" | cut -d' ' -f1)
    pieces=""
    left=$length
    for range in $(mshowfat -i "$card" "::$name" | grep -o '<[0-9-]*>' | tr -d '<>'); do
        from=${range%-*}
        to=${range#*-}
        offset=$(( data_start + (from - 2) * cluster ))
        bytes=$(( (to - from + 1) * cluster ))
        [ "$bytes" -le "$left" ] || bytes=$left
        left=$(( left - bytes ))
        pieces="$pieces${pieces:+,}$offset+$bytes"
    done
    printf '%s\t%s\t%s\t%s\n' "$name" "$length" "$sum" "$pieces" >> "$truth"
done

# Formatted in camera: a new file system over the old one, the data left.
mkfs.fat -F 32 -s "$cluster_sectors" -S 512 "$card" > /dev/null
