#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite (window tests under Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
cd build
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j "$(nproc)" "$@"
