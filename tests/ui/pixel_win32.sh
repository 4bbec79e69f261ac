#!/usr/bin/env bash
# Runs the Win32 pixel test (the .exe given) with Wine's X11 driver on a virtual X display of
# its own, in a Wine prefix of its own (the folder given): a prefix keeps the display it was
# booted on, so it is booted on this one and ended afterwards.
# Usage: pixel_win32.sh TEST_EXE PREFIX_DIR
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 TEST_EXE PREFIX_DIR" >&2
  exit 2
fi
for tool in xvfb-run wine wineserver; do
  command -v "$tool" >/dev/null || { echo "pixel_win32: '$tool' is missing" >&2; exit 1; }
done
export KC_PIXEL_TEST=$1
export WINEPREFIX=$2
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
# A server left from an earlier run would still hold that run's display.
wineserver -k 2>/dev/null || true
# Address randomisation off for Wine and all it starts, where allowed (why: scripts/wine-run).
norandom=
if setarch "$(uname -m)" -R true 2>/dev/null; then norandom="setarch $(uname -m) -R"; fi
exec $norandom xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" bash -c '
  wineboot -i >/dev/null 2>&1
  status=0
  wine "$KC_PIXEL_TEST" || status=$?
  wineserver -k 2>/dev/null || true
  exit $status
'
