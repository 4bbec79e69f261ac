#!/usr/bin/env bash
# Runs the command given as under a screen reader: on Qt's xcb platform, on a virtual X display of
# its own, with a session bus of its own and the accessibility bus started on it, Qt's bridge on.
# Fails, saying why, when the accessibility bus or the display does not come up.
set -euo pipefail
if [ -z "${KC_ATSPI_SESSION:-}" ]; then
  # A runtime folder of its own: the accessibility bus's socket is made there, and another
  # session's would be in the same place.
  runtime=$(mktemp -d)
  chmod 700 "$runtime"
  status=0
  env KC_ATSPI_SESSION=1 XDG_RUNTIME_DIR="$runtime" dbus-run-session -- "$0" "$@" || status=$?
  rm -rf "$runtime"
  exit "$status"
fi

# Qt's bridge looks for a running accessibility bus and does not start one: ask for its address,
# which starts it, or start its launcher by hand where the session cannot.
address() {
  dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus \
    org.a11y.Bus.GetAddress 2>/dev/null
}
if ! address >/dev/null; then
  launcher=/usr/libexec/at-spi-bus-launcher
  [ -x "$launcher" ] || { echo "atspi_session: no $launcher (at-spi2-core)" >&2; exit 1; }
  "$launcher" --launch-immediately &
  for _ in $(seq 100); do address >/dev/null && break; sleep 0.1; done
  address >/dev/null || { echo "atspi_session: the accessibility bus did not start" >&2; exit 1; }
fi

# The display's number chosen by the server itself, which no other server can take meanwhile.
display_file=$XDG_RUNTIME_DIR/display
Xvfb -displayfd 3 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp 3>"$display_file" \
  2>"$XDG_RUNTIME_DIR/xvfb.log" &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 200); do [ -s "$display_file" ] && break; sleep 0.05; done
display=$(tr -d '[:space:]' <"$display_file")
if [ -z "$display" ]; then
  echo "atspi_session: the virtual display did not start:" >&2
  cat "$XDG_RUNTIME_DIR/xvfb.log" >&2
  exit 1
fi
status=0
DISPLAY=":$display" QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$@" || status=$?
exit "$status"
