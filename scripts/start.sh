#!/usr/bin/env bash
# Installs what is missing, builds both platforms and starts the program.
#   scripts/start.sh            the Linux build, in a window on $DISPLAY
#   scripts/start.sh --windows  the Windows build, under Wine, on $DISPLAY
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=${KC_JOBS:-$(nproc)}
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$jobs" --target karvelconsole capture
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs" --target karvelconsole capture

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<'MSG'
karvelconsole is built (build/linux/karvelconsole, build/windows/karvelconsole.exe),
but there is no display to open its window on: DISPLAY is not set.
Run this from a desktop session, or give it a virtual display:
  xvfb-run -a -s "-screen 0 1280x1024x24" bash scripts/start.sh
MSG
  exit 1
fi

if [ "${1:-}" = "--windows" ]; then
  export WINEPREFIX="$PWD/build/windows/wineprefix-desktop" WINEDEBUG=-all
  if [ ! -d "$WINEPREFIX" ]; then
    scripts/wine-run wineboot -i >/dev/null 2>&1
    # The window's sans-serif font comes with Wine's fonts, which a new prefix lacks.
    cp -n /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
  fi
  exec scripts/wine-run build/windows/karvelconsole.exe
fi
exec build/linux/karvelconsole
