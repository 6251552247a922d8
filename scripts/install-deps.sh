#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need,
# when any is missing. Runs apt-get as root (through sudo when not root).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libwxgtk3.2-dev libblkid-dev libexpat1-dev libcurl4-openssl-dev
  libgtest-dev gettext openssl polkitd libxml2-utils desktop-file-utils appstream libnss-wrapper
  dpkg-dev file
  xvfb xauth imagemagick fonts-dejavu-core fonts-noto-cjk
  libjpeg62-turbo-dev libpng-dev libheif-dev libwebp-dev
  dosfstools mtools e2fsprogs fdisk util-linux btrfs-progs dmsetup exfatprogs exfat-fuse
)

# From libheif 1.16 on, its HEVC and AV1 decoders come as plugins of their
# own (before, the library holds them): previews of HEIC and AVIF need them.
for plugin in libheif-plugin-libde265 libheif-plugin-dav1d; do
  apt-cache show "$plugin" >/dev/null 2>&1 && packages+=("$plugin")
done

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
