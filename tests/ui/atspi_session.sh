#!/usr/bin/env bash
# Runs the command given as under a screen reader: on Qt's xcb platform, on a virtual X display of
# its own, with a session bus of its own and the accessibility bus started on it, Qt's bridge on.
# Fails, saying why, when the accessibility bus does not come up.
set -euo pipefail
if [ -z "${KC_ATSPI_SESSION:-}" ]; then
  exec env KC_ATSPI_SESSION=1 dbus-run-session -- "$0" "$@"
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
exec xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" \
  env QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$@"
