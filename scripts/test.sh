#!/usr/bin/env bash
# Installs what is missing, builds both platforms and runs every test, then makes both packages
# from default release builds and checks them. Builds use the presets in CMakePresets.json.
# KC_JOBS sets how many jobs build and test at once (default: one for each core).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

jobs=${KC_JOBS:-$(nproc)}
step() { printf '\n=== %s\n' "$*"; }

step "Layers: each folder includes only the folders below it"
bash scripts/check-layers.sh

step "Linux build (Qt)"
cmake --preset linux
cmake --build --preset linux -j "$jobs"

step "Linux tests"
ctest --preset linux -j "$jobs"

step "Linux tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset linux-asan
cmake --build --preset linux-asan -j "$jobs"
# Not the soak: its memory figures mean nothing beside the sanitizer's own quarantine.
ctest --preset linux-asan -j "$jobs"

step "Window hand-over and runner aborts under ThreadSanitizer"
cmake --preset linux-tsan
cmake --build --preset linux-tsan -j "$jobs"
# Only the tests with threads of ours in them: the window's runs, closing it mid-run, aborts,
# the view's copies of large selections, the find bar's searches (not the soak, nor the slow
# 100 MiB view). Qt is not instrumented: tests/tsan.supp says what of it the checker ignores,
# and why.
ctest --preset linux-tsan -j "$jobs"

step "Windows build (MinGW-w64)"
cmake --preset windows
cmake --build --preset windows -j "$jobs"

step "Windows tests under Wine"
# shellcheck source=scripts/wine-env.sh
. scripts/wine-env.sh build/windows
trap 'wineserver -k 2>/dev/null || true' EXIT
export KC_WINE_LOGS=$PWD/build/windows/Testing/wine-output
rm -rf "$KC_WINE_LOGS"
if ! ctest --preset windows -j "$jobs"; then
  # What the tests that ctest ended for their time had printed (scripts/wine-ctest).
  for log in "$KC_WINE_LOGS"/*; do
    [ -f "$log" ] && { printf '\n=== output of a test that was ended\n'; cat "$log"; }
  done
  exit 1
fi

step "Default release builds (tests built, warnings not errors) and their packages"
cmake --preset release
cmake --build --preset release -j "$jobs" --target all package
cmake --preset windows-release
cmake --build --preset windows-release -j "$jobs" --target all package
bash scripts/check-packages.sh build/release build/windows-release
