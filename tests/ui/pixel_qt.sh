#!/usr/bin/env bash
# Runs the pixel test (the program given) on Qt's xcb platform, on a virtual X display of its
# own at 96 dpi.
set -euo pipefail
exec xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" env QT_QPA_PLATFORM=xcb "$@"
