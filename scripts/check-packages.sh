#!/usr/bin/env bash
# Checks the packages that `--target package` made: the .deb in LINUX_BUILD and the ZIP in
# WINDOWS_BUILD hold what they should and nothing else, the .deb's programs run from where it
# is unpacked, and lintian finds no errors in it. Run from the source folder; the ZIP's
# capture.exe runs under the Wine prefix in WINEPREFIX if one is set.
# Usage: check-packages.sh LINUX_BUILD WINDOWS_BUILD
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 LINUX_BUILD WINDOWS_BUILD" >&2
  exit 2
fi
fail() { echo "check-packages: $*" >&2; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$1/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $1/CMakeCache.txt"
deb=$1/karvelconsole_${version}_amd64.deb
zip=$2/karvelconsole-${version}-win64.zip
[ -f "$deb" ] || fail "$deb is missing"
[ -f "$zip" ] || fail "$zip is missing"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

echo "--- $deb"
dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$' | sort >"$scratch/deb.txt"
cat "$scratch/deb.txt"
{
  echo ./usr/bin/capture
  echo ./usr/bin/karvelconsole
  echo ./usr/share/applications/karvelconsole.desktop
  echo ./usr/share/doc/karvelconsole/changelog.gz
  echo ./usr/share/doc/karvelconsole/copyright
  echo ./usr/share/man/man1/capture.1.gz
  echo ./usr/share/man/man1/karvelconsole.1.gz
  for size in 16 24 32 48 64 128 256; do
    echo "./usr/share/icons/hicolor/${size}x${size}/apps/karvelconsole.png"
  done
} | sort >"$scratch/deb-expected.txt"
diff -u "$scratch/deb-expected.txt" "$scratch/deb.txt" || fail "the .deb holds other files"
depends=$(dpkg-deb -f "$deb" Depends)
for needed in fonts-dejavu-core libqt6widgets6 libc6; do
  [[ ", $depends," == *", $needed"[\ ,]* ]] || fail "Depends lacks $needed: $depends"
done
[ "$(dpkg-deb -f "$deb" Recommends)" = net-tools ] || fail "Recommends is not net-tools"
dpkg-deb -x "$deb" "$scratch/root"
grep -q '^License: Expat$' "$scratch/root/usr/share/doc/karvelconsole/copyright" ||
  fail "the .deb's copyright file does not name the MIT (Expat) licence"
got=$("$scratch/root/usr/bin/capture" --version)
[ "$got" = "capture $version" ] || fail "the unpacked capture --version says '$got'"
echo "unpacked: $got"
echo "--- lintian"
lintian --fail-on error "$deb" || fail "lintian found errors"

echo "--- $zip"
unzip -l "$zip"
unzip -Z1 "$zip" | grep -v '/$' | sort >"$scratch/zip.txt"
printf '%s\n' "karvelconsole-$version-win64/README.txt" "karvelconsole-$version-win64/LICENSE.txt" \
  "karvelconsole-$version-win64/capture.exe" \
  "karvelconsole-$version-win64/karvelconsole.exe" | sort >"$scratch/zip-expected.txt"
diff -u "$scratch/zip-expected.txt" "$scratch/zip.txt" || fail "the ZIP holds other files"
unzip -q "$zip" -d "$scratch/zip"
grep -q '^MIT License' "$scratch/zip/karvelconsole-$version-win64/LICENSE.txt" ||
  fail "the ZIP's LICENSE.txt is not the MIT licence"
file "$scratch/zip/karvelconsole-$version-win64/karvelconsole.exe" | grep -q 'PE32+ executable (GUI) x86-64' ||
  fail "karvelconsole.exe is no 64-bit Windows GUI program"
if [ -n "${WINEPREFIX:-}" ]; then
  got=$(cd "$scratch/zip" && "$OLDPWD/scripts/wine-run" "karvelconsole-$version-win64/capture.exe" --version | tr -d '\r')
  [ "$got" = "capture $version" ] || fail "the ZIP's capture.exe --version says '$got'"
  echo "unzipped, under Wine: $got"
fi
echo "--- the packages are as they should be"
