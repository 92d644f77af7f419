#!/usr/bin/env bash
# Renders the window of a simulated run (emulated unit connected, automatic mode; and with no unit) and the
# tray menu to docs/screenshots/, in Chinese and in English. Arguments: scene name prefixes (default: all).
# Uses the debug build; runs under Xvfb when it is there, offscreen otherwise. --dark renders the dark look
# (files ending in "-dark"); SCREENSHOT_SCALE=2 renders at twice the size (files ending in "-2x").
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset debug-asan >/dev/null
cmake --build --preset debug-asan -j2 --target zelvora-screenshots >/dev/null

tool=build/debug-asan/tools/screenshots/zelvora-screenshots
out=docs/screenshots
mkdir -p "$out"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
screen="1280x900x24"
if [ "${SCREENSHOT_SCALE:-1}" = 2 ]; then
  export QT_SCALE_FACTOR=2
  screen="2560x1800x24"
fi
if command -v xvfb-run >/dev/null; then
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 $screen" "$tool" "$out" "$@"
else
  QT_QPA_PLATFORM=offscreen "$tool" "$out" "$@"
fi
