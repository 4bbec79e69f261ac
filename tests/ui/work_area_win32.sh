#!/usr/bin/env bash
# Runs the work-area test (the .exe given) with Wine's X11 driver on a virtual X display of
# 1280 x 800 (Wine's null driver has a fixed screen), in a Wine prefix of its own (the folder
# given): first at 96 dpi, where the window fits as designed, then at 144 dpi, where it must be
# moved and made smaller. The outer rectangles expected are left,top,width,height.
# Usage: work_area_win32.sh TEST_EXE PREFIX_DIR
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 TEST_EXE PREFIX_DIR" >&2
  exit 2
fi
export KC_WORK_AREA_TEST=$1
# shellcheck source=tests/ui/wine_x11.sh
. "$(dirname "$0")/wine_x11.sh" "$2"
exec $norandom xvfb-run -a -s "-screen 0 1280x800x24 -dpi 96" bash -c '
  set -u
  dpi() {
    for key in "HKCU\\Control Panel\\Desktop" \
               "HKLM\\System\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Fonts"; do
      wine reg add "$key" /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
    done
    # The next program started gets the new DPI once the server has gone.
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
  }
  run() {
    echo "== $1 dpi, expected $2"
    KC_EXPECT_OUTER=$2 wine "$KC_WORK_AREA_TEST"
  }
  wineboot -i >/dev/null 2>&1
  status=0
  dpi 96
  run 96 693,105,536,640 || status=1
  dpi 144
  run 144 476,0,804,800 || status=1
  wineserver -k 2>/dev/null || true
  exit $status
'
