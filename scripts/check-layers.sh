#!/usr/bin/env bash
# Checks the include graph of our own folders. Two rules:
#  - layers: a folder includes only itself and the folders of a lower level in the table below;
#    folders of one level do not include each other;
#  - modules: no circle of modules (a module is a header and its source, e.g. console/view/
#    key_map.h and key_map.cpp): a module whose files include another's header, directly or
#    through others, is never included back by it.
# Every folder that holds our sources is in the table: a new folder is one line. Prints each
# include that breaks a rule and fails if there is one. Run from the source folder.
set -euo pipefail

# folder level
layers='
base 0
process 1
capture 2
console/diff 3
console/terminal 3
console/text 4
console/run 5
console/find 6
console/save 6
console/view 7
console/access 8
console/win32 9
console/qt 9
forms 10
ui 11
app 12
tools 12
'

declare -A level=()
while read -r folder rank; do
  [ -n "$folder" ] && level[$folder]=$rank
done <<<"$layers"

status=0
fail() {
  echo "check-layers: $*" >&2
  status=1
}

# Our sources, each a file of a listed folder; one in a folder not listed is an error.
mapfile -t files < <(find base process capture console forms ui app tools \
  -name '*.cpp' -o -name '*.h' | LC_ALL=C sort)
declare -A edges=()  # module -> the modules whose headers its files include, space-separated
for file in "${files[@]}"; do
  folder=${file%/*}
  if [ -z "${level[$folder]+set}" ]; then
    fail "$file is in $folder/, which has no level in scripts/check-layers.sh"
    continue
  fi
  module=${file%.*}
  while IFS= read -r included; do
    target=${included%/*}
    [ -n "${level[$target]+set}" ] || continue
    if [ "$target" != "$folder" ] && [ "${level[$target]}" -ge "${level[$folder]}" ]; then
      fail "$file includes $included, which is not below $folder/"
    fi
    other=${included%.*}
    if [ "$other" != "$module" ] && [[ " ${edges[$module]:-} " != *" $other "* ]]; then
      edges[$module]="${edges[$module]:-} $other"
    fi
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done

# A circle: a module reached again from itself. Breadth first from each module, so that the
# shortest way round is the one told.
declare -A told=()
for start in "${!edges[@]}"; do
  declare -A from=()
  read -ra queue <<<"${edges[$start]}"
  for next in "${queue[@]}"; do from[$next]=$start; done
  while [ ${#queue[@]} -gt 0 ]; do
    here=${queue[0]}
    queue=("${queue[@]:1}")
    if [ "$here" = "$start" ]; then
      way=$start
      step=${from[$start]}
      while [ "$step" != "$start" ]; do
        way="$step -> $way"
        step=${from[$step]}
      done
      way="$start -> $way"
      # Each circle once, whichever of its modules it was found from.
      key=$(tr ' ' '\n' <<<"${way//->/}" | sed '/^$/d' | LC_ALL=C sort -u | tr '\n' ' ')
      if [ -z "${told[$key]+set}" ]; then
        told[$key]=1
        fail "modules include each other: $way"
      fi
      break
    fi
    for next in ${edges[$here]:-}; do
      if [ -z "${from[$next]+set}" ]; then
        from[$next]=$here
        queue+=("$next")
      fi
    done
  done
  unset from
done

[ $status -eq 0 ] && echo "check-layers: every include runs downward, and no modules include each other"
exit $status
