#!/usr/bin/env bash
# Installs what is missing, builds both platforms and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

jobs=$(nproc)
step() { printf '\n=== %s\n' "$*"; }

step "Linux build (Qt)"
cmake -S . -B build/linux -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/linux -j "$jobs"

step "Linux tests"
QT_QPA_PLATFORM=offscreen ctest --test-dir build/linux --output-on-failure -j "$jobs"

step "Linux tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build/linux-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKC_SANITIZE=address,undefined
cmake --build build/linux-asan -j "$jobs"
# Not the soak: its memory figures mean nothing beside the sanitizer's own quarantine.
QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" \
  ctest --test-dir build/linux-asan --output-on-failure -j "$jobs" -LE soak

step "Window hand-over and runner aborts under ThreadSanitizer"
cmake -S . -B build/linux-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKC_SANITIZE=thread
cmake --build build/linux-tsan -j "$jobs"
# Only the tests with threads of ours in them: the window's runs, closing it mid-run, aborts,
# the view's copies of large selections (not the soak, nor the slow 100 MiB view). Qt is not
# instrumented: tests/tsan.supp says what of it the checker ignores, and why.
QT_QPA_PLATFORM=offscreen TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp" \
  ctest --test-dir build/linux-tsan --output-on-failure -j "$jobs" -LE soak -E HundredMiB \
  -R '^(WindowTest|TimeSyncTest|HostileWindowTest|Hostile/HostileFloodTest|Abort|Posix\.Abort|Hostile.*Abort|ConsoleViewTest)'

step "Windows build (MinGW-w64)"
cmake -S . -B build/windows -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
cmake --build build/windows -j "$jobs"

step "Windows tests under Wine"
# shellcheck source=scripts/wine-env.sh
. scripts/wine-env.sh build/windows
trap 'wineserver -k 2>/dev/null || true' EXIT
export KC_WINE_LOGS=$PWD/build/windows/Testing/wine-output
rm -rf "$KC_WINE_LOGS"
if ! ctest --test-dir build/windows --output-on-failure -j "$jobs"; then
  # What the tests that ctest ended for their time had printed (scripts/wine-ctest).
  for log in "$KC_WINE_LOGS"/*; do
    [ -f "$log" ] && { printf '\n=== output of a test that was ended\n'; cat "$log"; }
  done
  exit 1
fi
