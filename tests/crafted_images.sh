#!/bin/bash
# Writes small disk images of broken and hostile bytes into the folder given:
# headers over zeroed space, allocation tables half overwritten, files cut by
# the end of the image, an empty image. Each is what a worn or wiped card can
# hold; none is a real file. Usage: crafted_images.sh FOLDER
set -eu
out=${1:?usage: crafted_images.sh FOLDER}
mkdir -p "$out"

# The bytes of a hex string ("D0CF 11E0"), spaces ignored.
bytes() {
    local hex=${1// /}
    printf '%b' "$(sed 's/../\\x&/g' <<<"$hex")"
}
zeros() { head -c "$1" /dev/zero; }
# A hex string of COUNT copies of HEX.
times() {
    local i text=
    for ((i = 0; i < $1; i++)); do text+=$2; done
    printf '%s' "$text"
}
# FILE padded with zeros to SIZE bytes.
pad() { truncate -s "$2" "$1"; }
# FILE repeated until it is SIZE bytes long (SIZE a power-of-two multiple).
repeat_to() {
    local file=$1 size=$2
    while (($(stat -c %s "$file") < size)); do
        cat "$file" "$file" >"$file.twice"
        mv "$file.twice" "$file"
    done
}
# One image: a BLOCK-byte block holding the bytes read from stdin at its
# start, zeros after them, repeated to SIZE bytes.
every() {
    local name=$1 block=$2 size=$3
    cat >"$out/$name.block"
    pad "$out/$name.block" "$block"
    mv "$out/$name.block" "$out/$name.img"
    repeat_to "$out/$name.img" "$size"
}

mib=1048576

# Compound files: a header naming one allocation-table sector (sector 0) and
# the directory at sector 1, then the table and directory as each case has them.
ole_header() {
    bytes "D0CF11E0A1B11AE1 $(times 16 00) 3E00 0300 FEFF 0900 0600 0000 00000000 00000000"
    bytes "01000000 01000000 00000000 00100000 FEFFFFFF 00000000 FEFFFFFF 00000000"
    bytes "00000000 $(times 108 FFFFFFFF)"
}
# A directory: the root storage, then a 1 MiB WordDocument stream from sector 2.
utf16() {
    local text=$1 i
    for ((i = 0; i < ${#text}; i++)); do printf '%02X00' "'${text:i:1}"; done
}
directory_entry() {  # NAME TYPE START SIZE(hex, little-endian words)
    local name
    name="$(utf16 "$1")0000"
    bytes "$name"
    zeros $((64 - ${#name} / 2))
    bytes "$(printf '%02X00' $((${#name} / 2)))"
    bytes "$2 00 $(times 48 00)"  # type, colour, siblings, child, class, state, times
    bytes "$3 $4 00000000"
}
ole_directory() {
    directory_entry "Root Entry" 05 FEFFFFFF 00000000
    directory_entry "WordDocument" 02 02000000 00001000
    zeros 256
}
# An allocation table of zeros, as after the sectors were overwritten: every
# entry reads as in use.
{ ole_header; } | every ole-zeroed-table 4096 $((16 * mib))
# A table whose stream chain runs in a loop (2 -> 3 -> 2).
{ ole_header; bytes "FDFFFFFF FEFFFFFF 03000000 02000000 $(times 124 FFFFFFFF)"; ole_directory; } |
    every ole-table-loop 4096 $((4 * mib))
# A table whose entries name sectors far past the image.
{ ole_header; bytes "FDFFFFFF FEFFFFFF $(times 126 00000100)"; ole_directory; } |
    every ole-table-out-of-range 4096 $((4 * mib))

# A document whose table chains its stream through sectors 2 to 65, its
# table and directory first: a test lays another file over the stream.
{ ole_header; bytes "FDFFFFFF FEFFFFFF"
  for ((sector = 3; sector <= 65; sector++)); do bytes "$(printf '%02X000000' $sector)"; done
  bytes "FEFFFFFF $(times 62 FFFFFFFF)"
  directory_entry "Root Entry" 05 FEFFFFFF 00000000
  directory_entry "WordDocument" 02 02000000 00800000
  zeros $((256 + 64 * 512)); } >"$out/ole-stream.doc"

# End markers that begin with a zero byte, a header every sector over zeros.
bytes "474946383961 0100 0100 000000" | every gif-every-sector 512 $((4 * mib))
{ bytes "000001BA 21 00 01 00 01 80 00 01"; zeros 500; bytes "000001B3 1400F0 13 FFFF FF"; } |
    every mpeg-every-sector 1024 $((4 * mib))
{ bytes "526172211A0700 0000 73 0000 0D00 000000000000"; zeros 492; bytes "526172211A070100"; } |
    every rar-every-sector 1024 $((4 * mib))
bytes "1F8B 08 00 00000000 00 03" | every gzip-every-sector 512 $((4 * mib))
# An ASF header object whose size and object count are zero.
bytes "3026B2758E66CF11A6D900AA0062CE6C $(times 16 00)" | every asf-invalid-header 512 $((4 * mib))

# Archives whose headers lie in the image's last sector: their data runs
# past its end.
{ zeros $((mib - 512)); bytes "504B0304 1400 0000 0000 0000 0000 00000000 00001000 00001000 0500 0000";
  printf 'a.txt'; } >"$out/zip-last-sector.img"
pad "$out/zip-last-sector.img" $mib
{ zeros $((mib - 512)); bytes "526172211A0700 0000 73 0000 0D00 000000000000";
  bytes "0000 74 0080 2500 00001000 00001000 00 00000000 00000000 14 30 0500 20000000"; printf 'a.txt'; } \
    >"$out/rar-last-sector.img"
pad "$out/rar-last-sector.img" $mib

# ZIP and RAR members claiming a megabyte each, headers of both every 4 KiB
# over zeros: each type's claims lie apart, but cross the other's.
{ bytes "504B0304 1400 0000 0000 0000 0000 00000000 00001000 00001000 0500 0000"; printf 'a.txt'; zeros 2013;
  bytes "526172211A0700 0000 73 0000 0D00 000000000000";
  bytes "0000 74 0080 2500 00001000 00001000 00 00000000 00000000 14 30 0500 20000000"; printf 'a.txt'; } |
    every archives-every-4k 4096 $((16 * mib))

# Nothing to search.
: >"$out/empty.img"
printf 'x' >"$out/one-byte.img"
