# Sourced by the tests that run an .exe with Wine's X11 driver on a virtual X display of their
# own: checks the tools, sets up the Wine prefix in $1 (created if need be) and leaves in
# $norandom the prefix that turns address randomisation off where allowed (why: scripts/wine-run).
for tool in xvfb-run wine wineserver; do
  command -v "$tool" >/dev/null || { echo "$(basename "$0"): '$tool' is missing" >&2; exit 1; }
done
mkdir -p "$1"
export WINEPREFIX
WINEPREFIX=$(cd "$1" && pwd)
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# A server left from an earlier run would still hold that run's display and DPI.
wineserver -k 2>/dev/null || true
norandom=
if setarch "$(uname -m)" -R true 2>/dev/null; then norandom="setarch $(uname -m) -R"; fi
