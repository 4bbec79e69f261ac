#!/usr/bin/env bash
# Checks that each folder of ours includes only the folders above it in the layering:
# base, process, capture, console, forms, ui, then app and tools. Prints each include that runs
# upward or sideways and fails if there is one. Run from the source folder.
set -euo pipefail
declare -A rank=([base]=0 [process]=1 [capture]=2 [console]=3 [forms]=4 [ui]=5 [app]=6 [tools]=6)
status=0
for folder in "${!rank[@]}"; do
  for file in "$folder"/*.cpp "$folder"/*.h; do
    [ -f "$file" ] || continue
    while IFS= read -r included; do
      target=${included%%/*}
      [ -n "${rank[$target]+set}" ] || continue
      if [ "$target" != "$folder" ] && [ "${rank[$target]}" -ge "${rank[$folder]}" ]; then
        echo "check-layers: $file includes $included, which is not below $folder/" >&2
        status=1
      fi
    done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
  done
done
[ $status -eq 0 ] && echo "check-layers: every include runs downward"
exit $status
