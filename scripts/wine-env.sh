# Sourced: a Wine prefix of the build's own, booted once, with the null graphics driver so
# windows and controls work without a display. Usage: . scripts/wine-env.sh BUILD_DIR
kc_build_dir=$(cd "$1" && pwd)
kc_wine="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/wine-run"
export WINEPREFIX="$kc_build_dir/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/.kc-ready" ]; then
  env -u DISPLAY "$kc_wine" wineboot -i >/dev/null 2>&1
  env -u DISPLAY "$kc_wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
  wineserver -w
  touch "$WINEPREFIX/.kc-ready"
fi
# The server holds a descriptor for each thread of every Windows process: with the usual 1024 a
# command that starts a few hundred children stalls there. Raised before the server starts.
ulimit -n 65536 2>/dev/null || ulimit -n "$(ulimit -Hn)"
# The server and the prefix's own processes are started once here, with no output to hold,
# rather than by whichever programs come first. The server stays a minute after the last
# program ends; one already running is kept as it is.
wineserver -p60 >/dev/null 2>&1 || true
env -u DISPLAY "$kc_wine" wineboot >/dev/null 2>&1 || true
