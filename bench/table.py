"""Turns the samples of one benchmark run into the table, on standard output and in a file.

    python3 table.py SAMPLES RESULTS_MD

SAMPLES holds lines "sample FIGURE CANDIDATE VALUE" (the i-th of two candidates of a figure
come from the same round) and "meta KEY VALUE..." lines about the machine.
"""
import statistics
import sys
from collections import defaultdict

samples = defaultdict(list)
meta = {}
with open(sys.argv[1]) as f:
    for line in f:
        words = line.split()
        if len(words) == 4 and words[0] == "sample":
            samples[(words[1], words[2])].append(float(words[3]))
        elif len(words) >= 2 and words[0] == "meta":
            meta[words[1]] = " ".join(words[2:])


def values(figure, candidate):
    return samples.get((figure, candidate), [])


def spread(xs, fmt):
    if not xs:
        return "—"
    return f"{fmt(statistics.median(xs))} [{fmt(min(xs))}–{fmt(max(xs))}]"


def ratios(figure, a, b):
    """Round by round, so that a drift of the machine's speed cancels."""
    return [x / y for x, y in zip(values(figure, a), values(figure, b)) if y > 0]


def med(xs):
    return statistics.median(xs) if xs else None


def f0(x):
    return f"{x:.0f}"


def f1(x):
    return f"{x:.1f}"


def f2(x):
    return f"{x:.2f}"


rows = []


def row(number, figure, value, baseline, ratio, target, ok):
    verdict = "—" if ok is None else ("pass" if ok else "FAIL")
    rows.append((number, figure, value, baseline, ratio, target, verdict))


def spawn_row(number, label, figure, others):
    runner = values(figure, "runner")
    if not runner:
        return
    baseline = [f"bare {f0(med(values(figure, 'bare')))}"]
    ratio = [f"{f2(med(ratios(figure, 'runner', 'bare')))} × bare"]
    ok = med(ratios(figure, "runner", "bare")) <= 1.15
    for name in others:
        r = ratios(figure, "runner", name)
        if not r:
            ok = False
            continue
        baseline.append(f"{name} {f0(med(values(figure, name)))}")
        ratio.append(f"{f2(med(r))} × {name}")
        ok = ok and med(r) < 1
    target = "≤ 1.15 × bare" + ("; < " + ", ".join(others) if others else "")
    row(number, label, spread(runner, f0) + " µs/run", "; ".join(baseline), "; ".join(ratio),
        target, ok)


spawn_row("1", "one run of a trivial program (Linux, `true`)", "spawn", ["python", "qprocess"])
spawn_row("1w", "one run of a trivial program (Wine, do-nothing .exe)", "wine-spawn", [])

for prefix, label in (("", "Linux"), ("wine-", "Wine")):
    fig = prefix + "throughput"
    runner = values(fig, "runner")
    if not runner:
        continue
    r = ratios(fig, "runner", "read255")
    base = [f"255-byte loop {spread(values(fig, 'read255'), f0)}"]
    text = f"{f2(med(r))} × 255-byte loop"
    if values(fig, "cat"):
        base.append(f"cat {f0(med(values(fig, 'cat')))}")
        text += f"; {f2(med(ratios(fig, 'runner', 'cat')))} × cat"
    row("2" if not prefix else "2w", f"capture throughput, 256 MiB on stdout ({label})",
        spread(runner, f0) + " MiB/s", "; ".join(base), text, "≥ 0.9 × 255-byte loop",
        med(r) >= 0.9)

# What bench_child's flood:MIB writes: MIB MiB in blocks of as many whole 74-byte lines as fit
# in 1 MiB, the last block cut short (its last line too, which still counts as a line).
FLOOD_LINE_BYTES = 74
FLOOD_BLOCK_LINES = (1024 * 1024) // FLOOD_LINE_BYTES


def flood_lines(mib):
    total = mib * 1024 * 1024
    block = FLOOD_BLOCK_LINES * FLOOD_LINE_BYTES
    return total // block * FLOOD_BLOCK_LINES + -(-(total % block) // FLOOD_LINE_BYTES)


for n in (64, 256):
    peak = values(f"peak{n}", "capture")
    if peak:
        lines = flood_lines(n)
        limit = 1.1 * n + 16 * lines / (1024 * 1024) + 16
        base = values(f"peak{n}", "copysplit")
        baseline = f"{n} MiB in {lines:,} lines"
        ratio = f"{f2(med(peak) / n)} × N"
        if base:
            baseline += f"; string + copied lines {spread(base, f0)} MiB ({f2(med(base) / n)} × N)"
            ratio += f"; {f2(med(ratios(f'peak{n}', 'capture', 'copysplit')))} × old way"
        row("3", f"peak memory capturing {n} MiB", spread(peak, f0) + " MiB", baseline, ratio,
            f"≤ 1.1 × N + 16 B × L + 16 MiB = {limit:.0f} MiB", med(peak) <= limit)

cpu = values("cpu", "window")
if cpu:
    row("4", "CPU of the program while a silent command runs 3 s", spread(cpu, f1) + " ms",
        "0 ms", "—", "< 10 ms", med(cpu) < 10)

for fig, label in (("fill", "Qt"), ("wine-fill", "Win32 under Wine")):
    append = values(fig, "append")
    if append:
        r = ratios(fig, "append", "bulk")
        call = "setPlainText" if label == "Qt" else "WM_SETTEXT"
        row("5", f"runner's return → view shows 200,000 lines ({label})",
            spread(append, f0) + " ms", f"{call} {spread(values(fig, 'bulk'), f0)} ms",
            f"{f2(med(r))} × bulk", "≤ 1.5 × bulk", med(r) <= 1.5)

for fig, label in (("timer", "Qt"), ("wine-timer", "Win32 under Wine")):
    spacing = values(fig, "spacing")
    if spacing:
        mean = statistics.fmean(spacing)
        row("6", f"spacing of timer-driven runs, {len(spacing)} runs of 300 ms ({label})",
            f"mean {f1(mean)} ms; median {spread(spacing, f1)}", "1000 ms",
            f"{mean / 1000:.3f}", "mean 1000 ± 15 ms, none early",
            abs(mean - 1000) <= 15 and min(spacing) >= 1000)

for fig, label in (("latency", "Qt"), ("wine-latency", "Win32 under Wine")):
    busy = values(fig, "busy")
    if busy:
        r = ratios(fig, "busy", "idle")
        worst = max(values(fig, "busymax"))
        row("7", f"posted event handled, while a command runs ({label})",
            spread(busy, f0) + f" µs (worst {worst / 1000:.1f} ms)",
            f"idle {spread(values(fig, 'idle'), f0)} µs", f"{f2(med(r))} × idle",
            "≤ 2 × idle, < 50 ms", med(r) <= 2 and worst < 50000)

# Issue 9's figures of the view (9.3, the runner's peak, is row 3 above), each beside the old
# control: the platform's own edit control, made by the benchmark beside the memo.
MIB = 1024 * 1024


def view_bound_mib(n_bytes, n_lines):
    return (1.25 * n_bytes + 16 * n_lines) / MIB + 40


def count_text(x):
    return f"{x:,.0f}"


def given_up(fig):
    """Why a view that was to hold a large output did not, or None."""
    if values(fig + "-killed", "ours"):
        cap = values(fig + "-killed", "ours")[0] / 1024
        return f"killed for memory: passed the {cap / 1024:.0f} GiB cap"
    if values(fig + "-frozen", "ours"):
        peak = values(fig + "-peak", "ours")
        at = f" ({peak[0] / 1024 / 1024:.1f} GiB resident)" if peak else ""
        return f"frozen: no answer in {values(fig + '-frozen', 'ours')[0]:.0f} s{at}"
    return None


def view_rows():
    for prefix, label in (("", "Qt"), ("wine-", "Win32 under Wine")):
        p = prefix
        w = "w" if prefix else ""
        lines = values(p + "handover-lines", "count")
        ours = values(p + "handover", "ours")
        if ours and lines:
            runner = values(p + "handover", "runner")
            old = values(p + "handover", "old")
            share = med(ratios(p + "handover", "ours", "runner"))
            row("9.1" + w,
                f"runner's return → last line painted, {count_text(lines[0])} short lines ({label})",
                spread(ours, f0) + " ms",
                f"runner {spread(runner, f0)} ms; old control's bulk fill {spread(old, f0)} ms",
                f"{share * 100:.1f} % of runner; {f2(med(ratios(p + 'handover', 'ours', 'old')))}"
                " × old control", "≤ 5 % of runner and ≤ 50 ms",
                share <= 0.05 and med(ours) <= 50)
        peak = values(p + "peak", "ours")
        if peak:
            n = values(p + "peak-bytes", "ours")[0]
            n_lines = values(p + "peak-lines", "ours")[0]
            bound = view_bound_mib(n, n_lines)
            old = values(p + "peak", "old")
            ours_mib = med(peak) / 1024
            base = (f"old control {spread([x / 1024 for x in old], f0)} MiB "
                    f"({med(old) * 1024 / n_lines:.0f} B/line)" if old else "—")
            row("9.2" + w,
                f"window's peak memory showing N = {n / MIB:.1f} MiB in L = {count_text(n_lines)} "
                f"lines ({label})", f"{ours_mib:.0f} MiB", base,
                f"{ours_mib * MIB / n:.1f} × N; {med(peak) * 1024 / n_lines:.0f} B/line",
                f"≤ 1.25 × N + 16 B × L + 40 MiB = {bound:.0f} MiB", ours_mib <= bound)
        post = values(p + "handover-post", "ours")
        if post and lines:
            old = values(p + "handover-post", "old")
            row("9.4" + w,
                f"posted event answered while {count_text(lines[0])} lines are handed to the view "
                f"({label}), worst wait", f"worst {f0(max(post))} ms; per round {spread(post, f0)}",
                f"old control's bulk fill: worst {f0(max(old))} ms" if old else "—",
                f"{max(post) / max(old):.2f} × old control" if old else "—", "worst ≤ 50 ms",
                max(post) <= 50)
        small_old = values(p + "pagedown-small", "old")
        small_ours = values(p + "pagedown-small", "ours")
        large = values(p + "pagedown", "ours")
        why = given_up(p + "pagedown")
        if large or why or small_old:
            mib = values(p + "pagedown-bytes", "ours")
            size = f"{mib[0] / MIB:.0f} MiB, {count_text(values(p + 'pagedown-lines', 'ours')[0])} lines" \
                if mib else "512 MiB"
            if large:
                value = f"{spread(large, f1)} ms (worst {f1(max(large))})"
            else:
                value = why or "not run"
            base = []
            if small_old:
                base.append(f"old control, {count_text(lines[0]) if lines else '?'} lines: "
                            f"{spread(small_old, f1)} ms (worst {f1(max(small_old))})")
            if small_ours:
                base.append(f"this view, the same lines: {spread(small_ours, f1)} ms "
                            f"(worst {f1(max(small_ours))})")
            base.append("old control at 512 MiB: — (cannot hold it)")
            row("9.5" + w, f"Page Down at the top, middle and end of a {size} view ({label})",
                value, "; ".join(base),
                f"{max(large) / max(small_old):.2f} × old control (worst)" if large and small_old
                else "—", "≤ 16 ms to paint", bool(large) and max(large) <= 16)
        key = values(p + "typekey", "ours")
        if key and lines:
            old = values(p + "typekey", "old")
            row("9.6" + w,
                f"a key typed at the end of a {count_text(lines[0])}-line view ({label})",
                f"{spread(key, f1)} ms (worst {f1(max(key))})",
                f"old control {spread(old, f1)} ms (worst {f1(max(old))})" if old else "—",
                f"{med(key) / med(old):.2f} × old control" if old else "—", "≤ 16 ms to paint",
                max(key) <= 16)
        full = values(p + "full", "ours")
        why = given_up(p + "full")
        if full or why:
            n = values(p + "full-bytes", "ours")[0]
            n_lines = values(p + "full-lines", "ours")[0]
            bound = view_bound_mib(n, n_lines)
            if full:
                value = f"lives; peak {full[0] / 1024:.0f} MiB"
                took = values(p + "full-seconds", "ours")
                if took:
                    value += f", shown {took[0]:.0f} s after the click"
            else:
                value = "does not live: " + why
            base = "old control: killed for memory (issue's measurement, ≈ 15 GiB)"
            old = values(p + "peak", "old")
            if old:
                per_line = med(old) * 1024 / values(p + "peak-lines", "old")[0]
                base += (f"; extrapolated from 9.2{w}, not run: {per_line:.0f} B/line × L ≈ "
                         f"{per_line * n_lines / 1024 ** 3:.1f} GiB")
            row("9.7" + w,
                f"a full output of short lines shown, N = {n / MIB:.0f} MiB in "
                f"L = {count_text(n_lines)} lines, the real bound ({label})", value, base,
                f"{full[0] * 1024 / n:.2f} × N" if full else "—",
                f"lives, peak ≤ 1.25 × N + 16 B × L + 40 MiB = {bound:.0f} MiB",
                bool(full) and full[0] / 1024 <= bound)


VIEW_NOTES = """
Issue 9's rows (9.x; 9.3, the runner's own peak, is row 3): "this view" is whatever `TMemo` is
at the commit measured; "old control" is the platform's own edit control (`QPlainTextEdit`, the
EDIT class) made by the benchmark with the memo's place, font and scroll bars and filled by its
own bulk call (`setPlainText`, `WM_SETTEXT`). Short lines are those of `seq 1 N`.
- 9.1, 9.4, 9.5 (old control), 9.6: `bench_view handover`. Each round runs the window handler's
  own sequence, written out in the benchmark so that both halves can be timed: the capture on a
  worker of the form's (`TBackgroundTask`), `TMemo::Prepare` there, then `Synchronize` with the
  update bracket, `Clear` and `Append`; 9.1 is from the capture's return until `Synchronize` has
  returned (the bracket's close repaints synchronously), beside the same run's capture time.
  During each fill a thread posts a call through `TApplication::Queue` every ~5 ms; 9.4 is the
  longest any waited, capture included.
- 9.5, 9.6: keys are sent to the view's native control as the system delivers them (Qt:
  `sendEvent` of `QKeyEvent`; Win32: `WM_KEYDOWN`/`WM_CHAR`/`WM_KEYUP`), then a synchronous paint
  (Qt: the viewport's `repaint`; Win32: `RedrawWindow` `RDW_UPDATENOW`), timed together; each key
  must have left something to paint. The places: the view scrolled to 0, ½ and the end, a click
  at the top left, then three Page Downs each. 9.5's 512 MiB list is made in the benchmark's
  process and handed over by `TMemo::Prepare` and `Append`, not piped through the runner.
- 9.2: each candidate a process of its own; its peak resident memory (VmHWM; under Wine
  PeakWorkingSetSize, Wine's own memory included) after the output is shown: through the
  window's button, or captured by the runner and put into the old control.
- 9.5 and 9.7: a process that passes 6 GiB resident is ended and counted as killed for memory;
  one that has not shown the output within its time as frozen.
"""

view_rows()


# Find (console/text_search.h) in a view of 512 MiB of short lines, beside rg and grep on the
# same bytes in /dev/shm.
FIND_NOTES = """
Find's rows (find.x), `bench_find` with the lines it makes: 512 MiB of log-like lines of 30 to
80 bytes, about one in 200 holding "timeout" (now and then "Timeout" or "TIMEOUT"), read back
into one buffer and split in place as the runner keeps a run.
- find.1: from the search's start to its final count, all cores (one search untimed first); rg
  and grep are whole runs (`rg -F -c timeout FILE`, `-i` added for the second row) on the file
  in /dev/shm, process start and reading included. rg and grep count matching lines, the engine
  every match; with one "timeout" a line the numbers agree.
- find.2: from a keystroke (the search before it, still counting, cancelled and joined; a new
  one started) until the matches of the 60 lines in sight are known, each prefix of "timeout"
  typed in sight at the top, middle and end; the paint is not included.
- find.3: the window's thread starts searches, polls their progress every 2 ms and cancels them
  at random times by destroying them (or lets one in four finish); the longest any of its calls
  took, each round eight searches.
"""


def find_rows():
    lines = values("find-lines", "count")
    size = f"512 MiB, {count_text(lines[0])} lines" if lines else "512 MiB"
    for suffix, what in (("", "case-sensitive"), ("-i", "either case")):
        fig = "find-count" + suffix
        engine = values(fig, "engine")
        if not engine:
            continue
        matches = values(fig + "-matches", "engine")
        base = []
        for tool in ("rg", "grep"):
            if values(fig, tool):
                counted = values(fig + "-matches", tool)
                base.append(f"`{tool} -F{' -i' if suffix else ''} -c` {spread(values(fig, tool), f0)} ms"
                            + (f" ({count_text(counted[0])} lines)" if counted else ""))
        r = ratios(fig, "engine", "rg")
        ratio = f"{f2(med(r))} × rg" if r else "—"
        if values(fig, "grep"):
            ratio += f"; {f2(med(ratios(fig, 'engine', 'grep')))} × grep"
        row("find.1", f"find: count every match of `timeout` in {size} ({what})",
            spread(engine, f1) + " ms" + (f" ({count_text(matches[0])} matches)" if matches else ""),
            "; ".join(base), ratio, "≤ 0.5 × rg", bool(r) and med(r) <= 0.5)
    window = values("find-window", "engine")
    if window:
        row("find.2", f"find: matches in sight after a keystroke, {size} view",
            f"{spread(window, f2)} ms (worst {f2(max(window))})", "one frame: 16 ms",
            f"{max(window) / 16:.2f} of a frame (worst)", "worst ≤ 4 ms (the paint comes on top)",
            max(window) <= 4)
    block = values("find-block", "engine")
    if block:
        cancel = values("find-cancel", "engine")
        row("find.3", f"find: longest call of the window's thread while {size} is searched",
            f"worst {f1(max(block))} ms; per round {spread(block, f1)}",
            f"cancel (destroying a search) worst {f1(max(cancel))} ms" if cancel else "—", "—",
            "worst ≤ 50 ms; cancel < 10 ms",
            max(block) <= 50 and (not cancel or max(cancel) < 10))


find_rows()


FIND_BAR_NOTES = """- find.4, find.5: `bench_find_bar` with find.1's file in the window's memo, handed over by
  `TMemo::Prepare` and `Append` as a run is, the bar opened by Ctrl+F sent to the view. find.4:
  each prefix of "timeout" typed into the bar's field as the system delivers a key (Qt:
  `sendEvent` of `QKeyEvent`; Win32: `WM_KEYDOWN`/`WM_CHAR`/`WM_KEYUP`), 60 ms apart, with the
  view and the caret at the top, the middle and the end; from the key until the matches of the
  lines in sight are known and the view has painted (the window's loop runs meanwhile; then a
  synchronous paint of what is left). find.5: "timeout", "e", "ERROR" and "id=4" typed into the
  field as fast as keys come, each search counted to its end, while a thread posts a call through
  `TApplication::Queue` every 2 ms; the longest any waited, beside the same poster with nothing
  searched.
"""


def find_bar_rows():
    for prefix, label, w in (("", "Qt", ""), ("wine-", "Win32 under Wine", "w")):
        lines = values(prefix + "findbar-lines", "count")
        size = f"512 MiB, {count_text(lines[0])} lines" if lines else "512 MiB"
        key = values(prefix + "findbar-key", "ours")
        if key:
            row("find.4" + w,
                f"find bar: a keystroke until the matches in sight are painted, {size} view "
                f"({label})", f"{spread(key, f1)} ms (worst {f1(max(key))})", "one frame: 16 ms",
                f"{max(key) / 16:.2f} of a frame (worst)", "worst ≤ 16 ms", max(key) <= 16)
        wait = values(prefix + "findbar-wait", "ours")
        if wait:
            idle = values(prefix + "findbar-wait", "idle")
            counted = values(prefix + "findbar-counted", "ours")
            base = [f"nothing searched: worst {f1(max(idle))} ms" if idle else "—"]
            if counted:
                base.append(f"each search counted {spread(counted, f0)} ms after its last key")
            row("find.5" + w,
                f"find bar: posted event's wait while {size} is searched from the bar ({label}), "
                "worst", f"worst {f1(max(wait))} ms; per round {spread(wait, f1)}",
                "; ".join(base), "—", "worst ≤ 50 ms", max(wait) <= 50)


find_bar_rows()

header = ("#", "figure", "value: median [min–max]", "baseline(s), same run", "ratio", "target",
          "")
lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
lines += ["| " + " | ".join(r) + " |" for r in rows]
table = "\n".join(lines)
print(table)

with open(sys.argv[2], "w") as out:
    out.write("# Benchmark results\n\n")
    out.write("The last output of `bash bench/run.sh`, the release build.\n\n")
    for key in ("date", "commit", "cores", "cpu", "memory", "duration"):
        if key in meta:
            out.write(f"- {key}: {meta[key]}\n")
    out.write("\n" + table + "\n")
    out.write(VIEW_NOTES)
    out.write(FIND_NOTES)
    out.write(FIND_BAR_NOTES)
