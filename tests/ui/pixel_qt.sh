#!/usr/bin/env bash
# Runs the pixel test (the program given) on Qt's xcb platform, on a virtual X display of its
# own at 96 dpi. No session bus: the test needs none, and talking to one leaves a buffer of
# libdbus that the leak checker reports.
set -euo pipefail
exec xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" \
  env QT_QPA_PLATFORM=xcb DBUS_SESSION_BUS_ADDRESS=disabled: "$@"
