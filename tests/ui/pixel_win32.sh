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
export KC_PIXEL_TEST=$1
# shellcheck source=tests/ui/wine_x11.sh
. "$(dirname "$0")/wine_x11.sh" "$2"
exec $norandom xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" bash -c '
  wineboot -i >/dev/null 2>&1
  status=0
  wine "$KC_PIXEL_TEST" || status=$?
  wineserver -k 2>/dev/null || true
  exit $status
'
