# Sourced: a Wine prefix of the build's own, booted once, with the null graphics driver so
# windows and controls work without a display. Usage: . scripts/wine-env.sh BUILD_DIR
kc_build_dir=$(cd "$1" && pwd)
export WINEPREFIX="$kc_build_dir/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/.kc-ready" ]; then
  env -u DISPLAY wineboot -i >/dev/null 2>&1
  env -u DISPLAY wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
  wineserver -w
  touch "$WINEPREFIX/.kc-ready"
fi
