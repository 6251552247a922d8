#!/usr/bin/env bash
# Makes the Debian package from the build in build/ (configuring and building
# the two programs first when needed) into build/package/, then checks what
# the desktop and software centres read from it, and the package itself with
# lintian when that is installed. Prints the package's path last.
set -euo pipefail
cd "$(dirname "$0")/.."
"$(dirname "$0")/install-deps.sh"
[ -f build/CMakeCache.txt ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
# Only what the package holds; the tests and benchmarks are not needed.
cmake --build build -j "$(nproc)" --target norvane-photo-recovery norvane-carve norvane_app_data

rm -rf build/package
cpack --config build/CPackConfig.cmake -B build/package
deb=$(ls build/package/norvane-photo-recovery_*.deb)

contents=$(mktemp -d)
trap 'rm -rf "$contents"' EXIT
dpkg-deb -x "$deb" "$contents"
desktop-file-validate "$contents"/usr/share/applications/*.desktop
appstreamcli validate --no-net "$contents"/usr/share/metainfo/*.metainfo.xml
if command -v lintian >/dev/null; then
  lintian --info "$deb"
else
  echo "lintian is not installed: the package itself was not checked (apt-get install lintian)"
fi
echo "$deb"
