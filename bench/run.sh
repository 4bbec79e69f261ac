#!/usr/bin/env bash
# The benchmarks: builds the release configuration, measures each figure beside its baselines
# in the same run, prints one table and writes it to bench/RESULTS.md.
#   bash bench/run.sh                 Linux figures, then the Windows build's under Wine
#   bash bench/run.sh --linux-only
set -euo pipefail
cd "$(dirname "$0")/.."
started=$(date +%s)
windows=1
[ "${1:-}" = "--linux-only" ] && windows=0

bash scripts/deps.sh >&2
# The machine is shared: six jobs at most.
jobs=$(($(nproc) < 6 ? $(nproc) : 6))
say() { printf '== %4ss  %s\n' "$(($(date +%s) - started))" "$*" >&2; }

tmp=$(mktemp -d)
wine_started=0
cleanup() {
  # Only the server of our own prefix.
  if [ "$wine_started" = 1 ]; then wineserver -k 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
samples=$tmp/samples
: >"$samples"
meta() { echo "meta $*" >>"$samples"; }

build() {  # BUILD_DIR [cmake options...]
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKC_BUILD_TESTS=OFF -DKC_BENCH=ON \
    "$@" >"$tmp/configure.log" 2>&1 || { cat "$tmp/configure.log" >&2; exit 1; }
  cmake --build "$dir" -j "$jobs" >"$tmp/build.log" 2>&1 || { cat "$tmp/build.log" >&2; exit 1; }
}

say "building the release configuration (build/bench)"
build build/bench
bin=$PWD/build/bench/bench
child=$bin/bench_child
true_program=$(type -P true)
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$tmp/xdg
mkdir -m 700 "$XDG_RUNTIME_DIR"

# Rounds: each holds every candidate of its figure, in an order that turns from round to round.
rounds=5
say "1: one run of $true_program, 1000 runs a round, $rounds rounds"
spawn_candidates=(
  "$bin/bench_runner spawn 1000 $true_program"
  "$bin/bench_qprocess 1000 $true_program"
  "python3 bench/spawn_loop.py 1000 $true_program"
)
for round in $(seq 0 $((rounds - 1))); do
  for i in 0 1 2; do
    # shellcheck disable=SC2086
    ${spawn_candidates[$(((round + i) % 3))]} >>"$samples"
  done
done

say "2: 256 MiB through standard output, $rounds rounds"
for _ in $(seq "$rounds"); do "$bin/bench_runner" throughput "$child flood:256" >>"$samples"; done

say "3: peak memory of the capture tool and of the old way beside it, 64 and 256 MiB, 3 rounds"
for round in 1 2 3; do
  for n in 64 256; do
    peak_candidates=(
      "capture $PWD/build/bench/capture \"$child flood:$n\""
      "copysplit $bin/bench_runner copysplit \"$child flood:$n\""
    )
    for i in 0 1; do
      candidate=${peak_candidates[$(((round + i) % 2))]}
      "$bin/bench_runner" peak "$n" "${candidate%% *}" "${candidate#* }" >>"$samples"
    done
  done
done

say "4: CPU while a silent command runs 3 s, 5 rounds"
for _ in $(seq 5); do "$bin/bench_window" cpu "$child" >>"$samples"; done

say "5: 200,000 lines into the view, $rounds rounds"
"$bin/bench_window" fill "$child" 200000 "$rounds" >>"$samples"

say "6: 20 timer-driven runs of a 300 ms command"
"$bin/bench_window" timer "$child" "$tmp/timer.log" 20 >>"$samples"

say "7: posted events while a command runs and idle, 3 rounds"
for _ in 1 2 3; do "$bin/bench_window" latency "$child" >>"$samples"; done

# Issue 9's figures of the view, each beside the old control in the same run. Short lines are
# `seq 1 N`'s. The 512 MiB views give up at 6 GiB resident (killed for memory, as a user's
# system would) or when they have not answered in time (frozen).
cap_mib=6144
say "9.1, 9.4, 9.5, 9.6: 3,000,000 short lines handed to the view and to the old control, 2 rounds"
"$bin/bench_view" handover "$child" 3000000 2 >>"$samples"
say "9.2: the window's peak memory showing 3,000,000 short lines, the view and the old control"
for candidate in ours old; do "$bin/bench_view" peak "$child" 3000000 "$candidate" >>"$samples"; done
say "9.5: Page Down in a view of 512 MiB of short lines"
"$bin/bench_view" pagedown 512 "$cap_mib" 120 >>"$samples" || say "   the window did not live"
say "9.7: 511 MiB of short lines through the window's button"
"$bin/bench_view" full "$child" 511 "$cap_mib" 180 >>"$samples" || say "   the window did not live"
# H3's baseline: the same row at the commit before the list's compact line index, built beside
# from its own tree (skipped where the clone lacks that commit).
h3_before=92add00d7c65375e8672532ae6351e413122fbb9
if git cat-file -e "$h3_before^{commit}" 2>/dev/null; then
  say "H3: 9.7 again at ${h3_before:0:7}, before the compact line index (build/bench-before)"
  rm -rf build/bench-before-src
  mkdir -p build/bench-before-src
  git archive "$h3_before" | tar -x -C build/bench-before-src
  cmake -S build/bench-before-src -B build/bench-before -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DKC_BUILD_TESTS=OFF -DKC_BENCH=ON >"$tmp/configure.log" 2>&1 ||
    { cat "$tmp/configure.log" >&2; exit 1; }
  cmake --build build/bench-before -j "$jobs" --target bench_view bench_child >"$tmp/build.log" 2>&1 ||
    { cat "$tmp/build.log" >&2; exit 1; }
  before_bin=$PWD/build/bench-before/bench
  { "$before_bin/bench_view" full "$before_bin/bench_child" 511 "$cap_mib" 180 ||
    say "   the window did not live"; } | sed 's/^\(sample full[a-z-]*\) ours /\1 before /' >>"$samples"
  meta "h3-before ${h3_before:0:7}"
fi

# Find in a view of 512 MiB of short lines, beside rg and grep on the same bytes in /dev/shm.
find_figures() {
  if ! command -v rg >/dev/null; then
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update >&2
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends ripgrep >&2
  fi
  local dir file round i flags candidate
  dir=$(mktemp -d /dev/shm/kc-find.XXXXXX)
  # shellcheck disable=SC2064
  trap "rm -rf '$dir'; cleanup" EXIT
  file=$dir/lines.txt
  "$bin/bench_find" make "$file" 512
  # FIGURE CANDIDATE COMMAND...: the command's wall time in ms, and what it printed (a count).
  find_wall() {
    local figure=$1 name=$2 start end out
    shift 2
    start=$(date +%s%N)
    out=$("$@") || true  # grep fails when it finds nothing
    end=$(date +%s%N)
    awk -v f="$figure" -v n="$name" -v ns=$((end - start)) \
      'BEGIN { printf "sample %s %s %.3f\n", f, n, ns / 1e6 }' >>"$samples"
    echo "sample $figure-matches $name $out" >>"$samples"
  }
  say "find.1: every match of a literal in 512 MiB of short lines, the engine, rg and grep, $rounds rounds"
  local candidates=(engine rg grep)
  for round in $(seq 0 $((rounds - 1))); do
    for flags in "" "-i"; do
      for i in 0 1 2; do
        candidate=${candidates[$(((round + i) % 3))]}
        case $candidate in
          engine) "$bin/bench_find" count "$file" timeout ${flags:+i} >>"$samples" ;;
          # shellcheck disable=SC2086
          *) find_wall "find-count$flags" "$candidate" "$candidate" -F $flags -c timeout "$file" ;;
        esac
      done
    done
  done
  say "C5: Only Matching Lines' list for \"timeout\" in 512 MiB, the engine beside rg printing the lines to a file, $rounds rounds"
  for round in $(seq 0 $((rounds - 1))); do
    for i in 0 1; do
      if [ $(((round + i) % 2)) -eq 0 ]; then
        "$bin/bench_find" lines "$file" timeout >>"$samples"
      else
        local start end
        start=$(date +%s%N)
        rg -F timeout "$file" >"$dir/rg-lines.txt" || true
        end=$(date +%s%N)
        awk -v ns=$((end - start)) 'BEGIN { printf "sample find-only-lines rg %.3f\n", ns / 1e6 }' >>"$samples"
        echo "sample find-only-lines-lines rg $(wc -l <"$dir/rg-lines.txt")" >>"$samples"
        rm -f "$dir/rg-lines.txt"
      fi
    done
  done
  say "find.2: the matches in sight after each keystroke, 512 MiB view"
  "$bin/bench_find" window "$file" timeout >>"$samples"
  say "find.3: the window's thread's longest call while 512 MiB is searched, $rounds rounds"
  "$bin/bench_find" block "$file" "$rounds" >>"$samples"
  say "find.4, find.5: the find bar in the window with the same lines, $rounds rounds of waits"
  "$bin/bench_find_bar" keystroke "$file" timeout >>"$samples"
  "$bin/bench_find_bar" wait "$file" "$rounds" >>"$samples"
  rm -rf "$dir"
  trap cleanup EXIT
}
find_figures
# The text model alone (bench_model, no window): edits after many edits, undo of a whole large
# view, offsets near its end, the undo history's memory. Rows M1-M6.
model_rounds=3
say "M1-M3: scattered inserts, Enter held and appended runs in the text model, $model_rounds rounds"
for _ in $(seq "$model_rounds"); do
  "$bin/bench_model" scattered 1000000 100000 >>"$samples"
  "$bin/bench_model" enter 1000000 10000 >>"$samples"
  "$bin/bench_model" appends 100000 >>"$samples"
done
say "M4, M5: undo of Select All + Delete and offsets near the end of a 512 MiB model"
"$bin/bench_model" large 512 >>"$samples" || say "   the model benchmark did not finish"
say "M6: the most memory 20,000 Backspaces on an edited 20,000-character line take, beside as many typed characters"
"$bin/bench_model" deletes 20000 >>"$samples"
# What a screen reader asks of a large view (bench_a11y), through Qt's accessible text interface.
say "A1: the line at an offset near the end of a 512 MiB view, through the accessible text interface, 20 rounds"
"$bin/bench_a11y" 512 20 >>"$samples" || say "   the accessibility benchmark did not finish"
# Saving the view's text (bench_save): 512 MiB of short lines, unedited, beside cp of the same
# bytes to the same folder, the build folder, in the same run; each flushed to the disk.
save_dir=$PWD/build/bench/save-bench
say "S1: 512 MiB of short lines saved to the build folder beside cp and sync, 5 rounds"
"$bin/bench_save" save "$save_dir" 512 5 >>"$samples"
say "S2: the same saved with CR LF between the lines, 3 rounds"
"$bin/bench_save" save-crlf "$save_dir" 512 3 crlf >>"$samples"
rm -rf "$save_dir"
# The diff of two runs (console/diff/run_diff.h), each round beside the runner's time for the new
# run. The runs are listings of 3,000,000 lines written to files, which the child prints.
diff_dir=$tmp/diff
mkdir -p "$diff_dir"
say "d1-d3: the diff of two runs of 3,000,000 lines and the runner's time, $rounds rounds each"
for variant in scattered all shuffled; do
  "$bin/bench_diff" "diff-$variant" "$child" "$diff_dir" 3000000 "$variant" "$rounds" >>"$samples"
  rm -f "$diff_dir"/listing-*-"$variant".txt
done
say "d4: a refresh of 3,000,000 listing lines with Highlight Changes on and off, $rounds rounds each"
"$bin/bench_view" changes "$child" "$diff_dir" 3000000 "$rounds" >>"$samples"
rm -rf "$diff_dir"
# The history of runs (console/run/run_history.h): what it holds beside the runs kept whole,
# and storing a run beside the runner's time for such a run.
say "H1: a day of a 2.5 KiB run each second into the history (86,400 runs)"
"$bin/bench_history" day "$child" "$tmp" 86400 >>"$samples"
say "H2, H2b: 100 runs of 3,000,000 lines into the history, 1 % changed between runs"
for places in same random; do
  "$bin/bench_history" large 3000000 100 "$places" >>"$samples"
done
say "H6: find in H1's day of runs, beside searching each entry's lines one by one"
"$bin/bench_history" find 86400 >>"$samples"
say "H4, H5: 3,000,000-line runs handed over with the history on and off, then stepped through, 3 rounds"
"$bin/bench_view" history 3000000 6 3 >>"$samples"
say "H7: 100,000 runs into the history with the default bound"
"$bin/bench_history" level 100000 >>"$samples"

# Reading a run as a terminal shows it (bench_terminal), beside the plain split of the same bytes
# in the same round. Rows C1-read, C2, C3.
say "C2, C3: 256 MiB of a coloured listing read as a terminal, one core, all cores and the plain split, $rounds rounds"
"$bin/bench_terminal" listing 256 "$rounds" >>"$samples"
say "C1-read: 512 MiB without escapes read as a terminal and by the plain split, $rounds rounds"
"$bin/bench_terminal" plain 512 "$rounds" >>"$samples"
# Terminal Colours in the window: the same output with the mode off and on (C1), a view of
# cells each of its own colour beside the same text without (C4).
say "C1: 512 MiB without escapes through the window's run, Terminal Colours off and on, $rounds rounds"
"$bin/bench_view" colours "$child" 512 "$rounds" >>"$samples"
say "C4: Page Down in a full view whose every cell has a colour of its own, and without, $rounds rounds"
"$bin/bench_view" cellcolours 2000 400 "$rounds" >>"$samples"

if [ "$windows" = 1 ]; then
  say "building the Windows release configuration (build/bench-win)"
  build build/bench-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
  say "booting the Wine prefix (build/bench-win/wineprefix)"
  wine_started=1
  # shellcheck source=scripts/wine-env.sh
  . scripts/wine-env.sh build/bench-win
  win=build/bench-win/bench
  wine=$PWD/scripts/wine-run
  wine_samples() { sed -e 's/\r$//' -e 's/^sample /sample wine-/' >>"$samples"; }
  # A start under Wine costs about a hundred times one on Linux: fewer runs fit the time.
  say "1w: one run of a do-nothing .exe under Wine, 30 runs a round, 3 rounds"
  for _ in 1 2 3; do (cd "$win" && "$wine" bench_runner.exe spawn 30 bench_child.exe) | wine_samples; done
  say "5w: 200,000 lines into the Win32 view under Wine, 1 round"
  (cd "$win" && "$wine" bench_window.exe fill bench_child.exe 200000 1) | wine_samples
  # A million lines: the pipe reads are slow under Wine.
  say "9.1w, 9.4w, 9.5w, 9.6w: 1,000,000 short lines handed to the Win32 view and the old control, 1 round"
  (cd "$win" && "$wine" bench_view.exe handover bench_child.exe 1000000 1) | wine_samples
  say "H4w, H5w: 3,000,000-line runs with the history on and off and stepped through, under Wine"
  (cd "$win" && "$wine" bench_view.exe history 3000000 6 2) | wine_samples
  say "9.2w: the window's peak memory showing 1,000,000 short lines under Wine"
  for candidate in ours old; do
    (cd "$win" && "$wine" bench_view.exe peak bench_child.exe 1000000 "$candidate") | wine_samples
  done
  say "9.5w: Page Down in a Win32 view of 512 MiB of short lines"
  (cd "$win" && "$wine" bench_view.exe pagedown 512 "$cap_mib" 60) | wine_samples ||
    say "   the window did not live"
  say "C4w: Page Down in a full Win32 view whose every cell has a colour of its own, and without, 3 rounds"
  (cd "$win" && "$wine" bench_view.exe cellcolours 2000 400 3) | wine_samples ||
    say "   the window did not live"
  # What other programs pay to read the view: the edit control's line messages and UI
  # Automation's Text pattern near the end of 512 MiB of short lines. Rows A1w, A2w.
  say "A1w, A2w: EM_LINEINDEX, EM_LINEFROMCHAR and a line through the Text pattern, 512 MiB view"
  (cd "$win" && timeout 600 "$wine" bench_automation.exe 512) | wine_samples ||
    say "   the automation benchmark did not finish"
  # The find bar in the Win32 window, with find's 512 MiB of lines made again for it.
  say "find.4w, find.5w: the find bar in the Win32 window under Wine, 512 MiB view, 3 rounds of waits"
  find_dir=$(mktemp -d /dev/shm/kc-find.XXXXXX)
  # shellcheck disable=SC2064
  trap "rm -rf '$find_dir'; cleanup" EXIT
  "$bin/bench_find" make "$find_dir/lines.txt" 512
  win_file="Z:$(printf '%s' "$find_dir/lines.txt" | tr '/' '\\')"
  (cd "$win" && "$wine" bench_find_bar.exe keystroke "$win_file" timeout) | wine_samples
  (cd "$win" && "$wine" bench_find_bar.exe wait "$win_file" 3) | wine_samples
  rm -rf "$find_dir"
  trap cleanup EXIT
fi

meta "date $(date -u '+%Y-%m-%d %H:%M UTC')"
meta "commit $(git rev-parse --short HEAD 2>/dev/null || echo unknown)"
meta "cores $(nproc) usable$([ "$(nproc)" = "$(nproc --all)" ] || echo " (of $(nproc --all))")"
meta "cpu $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)"
meta "memory $(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo)"
meta "duration $(($(date +%s) - started)) s, build included"
python3 bench/table.py "$samples" bench/RESULTS.md
