#!/usr/bin/env bash
# Takes the screenshots the README shows: the real program under Xvfb, driven
# through its pages by the end-to-end tests over the corpus's raw image, into
# docs/screenshots/.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/tests/e2e_test ] || scripts/build.sh
NORVANE_SCREENSHOTS="$PWD/docs/screenshots" xvfb-run -a -s "-screen 0 1280x1024x24" \
  build/tests/e2e_test --gtest_filter='WizardTest.PhotosOfAnImage*:WizardTest.LongerScan*'
