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
        if full:
            # The same run's cost in lines: what the window holds beyond the bytes, a line.
            h3 = (1.1 * n + 6 * n_lines) / MIB + 40
            per_line = (full[0] * 1024 - n) / n_lines
            before = values(p + "full", "before")
            row("H3" + w,
                f"one run's own cost in the window: N = {n / MIB:.0f} MiB in "
                f"L = {count_text(n_lines)} lines of seq, 9.7's run ({label})",
                f"peak {full[0] / 1024:.0f} MiB; {per_line:.1f} B a line beyond the bytes",
                f"before the compact line index (9.7 at {meta.get('h3-before', '?')}, built beside): "
                f"peak {before[0] / 1024:.0f} MiB; "
                f"{(before[0] * 1024 - n) / n_lines:.1f} B a line" if before else "—",
                f"{full[0] / before[0]:.2f} × before" if before else "—",
                f"peak ≤ 1.1 × N + 6 B × L + 40 MiB = {h3:.0f} MiB", full[0] / 1024 <= h3)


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
- H3: 9.7's run and peak; "beyond the bytes" is (peak − N) / L, the window's fixed cost
  included. Its baseline is the same benchmark built by bench/run.sh from the commit before the
  list's compact line index (16 bytes of place a line then), run after it.
"""

view_rows()


# Find (console/find/text_search.h) in a view of 512 MiB of short lines, beside rg and grep on the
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
- C5: Only Matching Lines' list: from the search's start (the query's case, all cores, one search
  untimed first) to the list of line numbers of the lines that hold "timeout"; beside it
  `rg -F timeout FILE > OUT` on the same file in /dev/shm, whole runs, process start included,
  the two taking turns in the same run. The line counts are shown to agree.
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
    only = values("find-only-lines", "engine")
    if only:
        listed = values("find-only-lines-lines", "engine")
        printed = values("find-only-lines-lines", "rg")
        r = ratios("find-only-lines", "engine", "rg")
        row("C5", f"Only Matching Lines: the lines that hold `timeout` in {size}",
            spread(only, f1) + " ms" + (f" ({count_text(listed[0])} lines)" if listed else ""),
            f"`rg -F timeout > file` {spread(values('find-only-lines', 'rg'), f0)} ms"
            + (f" ({count_text(printed[0])} lines)" if printed else ""),
            f"{f2(med(r))} × rg" if r else "—", "≤ 0.5 × rg",
            bool(r) and med(r) <= 0.5 and (not printed or not listed or printed[0] == listed[0]))
    block = values("find-block", "engine")
    if block:
        cancel = values("find-cancel", "engine")
        row("find.3", f"find: longest call of the window's thread while {size} is searched",
            f"worst {f1(max(block))} ms; per round {spread(block, f1)}",
            f"cancel (destroying a search) worst {f1(max(cancel))} ms" if cancel else "—", "—",
            "worst ≤ 50 ms; cancel < 10 ms",
            max(block) <= 50 and (not cancel or max(cancel) < 10))


find_rows()
# The text model alone (bench_model): rows M1-M6.
def model_rows():
    def tenths(fig):
        mean = values(fig, "mean")
        if not mean:
            return None
        r = ratios(fig, "last", "first")
        base = (f"first 10 %: {spread(values(fig, 'first'), f2)} µs; "
                f"last 10 %: {spread(values(fig, 'last'), f2)} µs")
        return mean, r, base

    got = tenths("model-scattered")
    if got:
        mean, r, base = got
        row("M1", "100,000 one-character inserts at scattered lines of a 1,000,000-line view "
            "(text model alone)", spread(mean, f2) + " µs an insert", base,
            f"last / first {f2(med(r))}", "≤ 20 µs; last 10,000 ≤ 1.25 × first 10,000",
            med(mean) <= 20 and med(r) <= 1.25)
    for number, fig, label in (("M2", "model-enter", "Enter held at one place in a "
                                "1,000,000-line view, 10,000 keys (text model alone)"),
                               ("M3", "model-appends", "100,000 one-line runs appended one "
                                "after another (text model alone)")):
        got = tenths(fig)
        if got:
            mean, r, base = got
            row(number, label, spread(mean, f2) + " µs each", base, f"last / first {f2(med(r))}",
                "—", None)
    undo = values("model-undo", "undo-ms")
    if undo:
        growth = values("model-undo", "growth-kib")
        lines = values("model-large-lines", "count")
        row("M4", f"undo of Select All + Delete, 512 MiB in {count_text(lines[0])} short lines "
            "(text model alone)", f"undo {undo[0]:.3f} ms; memory +{growth[0]:.0f} KiB",
            f"the delete {values('model-undo', 'delete-ms')[0]:.3f} ms", "—",
            "undo ≤ 3 ms (paint included ≤ 16 ms); memory ≤ 1 MiB more",
            undo[0] <= 3 and growth[0] <= 1024)
    offset = values("model-offsets", "offset-of-line")
    if offset:
        line = values("model-offsets", "line-at-offset")
        lines = values("model-large-lines", "count")
        row("M5", f"OffsetOfLine and LineAtOffset near the end of a {count_text(lines[0])}-line "
            "view, worst of 200 each (text model alone)",
            f"OffsetOfLine {offset[0]:.1f} µs; LineAtOffset {line[0]:.1f} µs",
            f"prepared in {values('model-large-prepare', 'ms')[0]:.0f} ms on the worker", "—",
            "≤ 1 ms each", offset[0] <= 1000 and line[0] <= 1000)
    deletes = values("model-deletes-mib", "backspaces")
    if deletes:
        typed = values("model-deletes-mib", "typed")
        apart = values("model-deletes-mib", "backspaces-apart")

        def us(candidate):
            return values("model-deletes-us", candidate)[0]

        row("M6", "20,000 Backspaces from the end of an edited 20,000-character line: the most "
            "memory allocated at once (text model alone)",
            f"in a run (one step) {deletes[0]:.2f} MiB, {us('backspaces'):.1f} µs a key; each "
            f"after a caret move (a step each) {apart[0]:.2f} MiB, "
            f"{us('backspaces-apart'):.1f} µs a key",
            f"20,000 characters typed {typed[0]:.2f} MiB, {us('typed'):.1f} µs a key"
            if typed else "—",
            f"run / typed {deletes[0] / typed[0]:.2f}" if typed and typed[0] > 0 else "—",
            "the run ≤ 2 × typed; a step each ≤ 1 KiB a step",
            bool(typed) and deletes[0] <= 2 * typed[0] and apart[0] * 1024 <= 20000)

MODEL_NOTES = """
Rows M1-M6, `bench_model`: the text model with no window, in one process. M1: the caret placed
at a line drawn from a fixed scattered sequence and one character typed, 100,000 times; M1-M3
give the mean over all and over the first and the last tenth. The model is a balanced tree of
pieces: the last tenth walks a tree of about 200,000 pieces where the first walked up to 20,000,
log₂ deeper by a third; the structure before it took O(pieces) an edit (1.2 ms an insert by the
end of M1). M4: resident memory before the Select All and after the Undo. M5: the queries
interleaved, LineAtOffset checked against OffsetOfLine. M6: bytes allocated through operator
new beyond what was live before the keys, at their most: the line is the user's (SetText), the
Backspaces go one after another (one undo step) or each after a caret move (a step each).
"""

model_rows()

# What a screen reader asks of a large view (bench_a11y): row A1.
def accessibility_rows():
    line = values("a11y-line", "ours")
    if not line:
        return
    size = f"{values('a11y-line-bytes', 'ours')[0] / MIB:.0f} MiB, " \
           f"{count_text(values('a11y-line-lines', 'ours')[0])} lines"
    row("A1", f"the line at an offset near the end of a {size} view, through the accessible text "
        "interface (Qt)", f"{spread(line, f1)} µs (worst {f1(max(line))})",
        "offsets 1 to 10,000,000 units before the end; per round the worst of four", "—",
        "≤ 1 ms", max(line) <= 1000)


accessibility_rows()

ACCESSIBILITY_NOTES = """
Row A1, `bench_a11y`: the window's view holding the lines of row 9.5, made in the benchmark's
process and handed over by `TMemo::Prepare` and `Append`; on the window's thread,
`QAccessibleTextInterface::textAtOffset` with `LineBoundary` (AT-SPI's `GetTextAtOffset` with a
line boundary lands there) at 1, 1,000, 100,000 and 10,000,000 units before the end, each line
checked, per round the slowest of the four.
"""

# What other programs pay to read a large Win32 view (bench_automation): rows A1w, A2w.
def automation_rows():
    lines = values("wine-automation-lines", "count")
    index = values("wine-automation-lines-us", "lineindex")
    if index and lines:
        line = values("wine-automation-lines-us", "linefromchar")
        row("A1w", f"EM_LINEINDEX and EM_LINEFROMCHAR near the end of a {count_text(lines[0])}-line "
            "view, worst of 200 each (Win32 under Wine)",
            f"EM_LINEINDEX {index[0]:.1f} µs; EM_LINEFROMCHAR {line[0]:.1f} µs", "—", "—",
            "≤ 1 ms each", index[0] <= 1000 and line[0] <= 1000)
    text = values("wine-automation-text-us", "line")
    if text and lines:
        row("A2w", f"a line's text near the end of a {count_text(lines[0])}-line view through UI "
            "Automation's Text pattern, worst of 200 (Win32 under Wine)", f"{text[0]:.1f} µs",
            "—", "—", "≤ 1 ms", text[0] <= 1000)


automation_rows()

AUTOMATION_NOTES = """
- A1w, A2w: `bench_automation 512`, the Win32 build under Wine: 512 MiB of short lines made in
  the process and handed to the memo as a run is. A1w: `SendMessage` to the view on its own
  thread, 200 lines a few thousand apart from the last back, each answer checked against the
  other. A2w: from the provider's Text pattern, the document range collapsed to its end, moved
  back by lines, expanded to its line and its text taken, all timed together, each text
  checked.
"""

# Saving the view's text (bench_save), beside cp of the same bytes to the same folder.
def save_rows():
    for number, fig, how, limit in (
            ("S1", "save", "LF, the lines written as they lie", 1.5),
            ("S2", "save-crlf", "CR LF, so each line copied", None)):
        ours = values(fig, "ours")
        if not ours:
            continue
        n = values(fig + "-bytes", "ours")[0]
        n_lines = values(fig + "-lines", "ours")[0]
        r = med(ratios(fig, "ours", "cp"))
        row(number,
            f"save N = {n / MIB:.0f} MiB in L = {count_text(n_lines)} short lines to the build "
            f"folder, fsync included ({how})", spread(ours, f0) + " ms",
            f"cp + sync {spread(values(fig, 'cp'), f0)} ms", f"{f2(r)} × cp",
            f"≤ {limit} × cp" if limit else "—", r <= limit if limit else None)


save_rows()

SAVE_NOTES = """
- S1, S2: `bench_save`. The text is `seq 1 N`'s lines split as the runner splits a command's
  output and held by the text model, unedited, saved by `SaveText` (temporary file beside the
  target, fsync, rename, the folder flushed). The baseline, in the same folder and the same
  round, is `cp source.txt cp.txt && sync cp.txt` of the same bytes (in the page cache); the
  order turns from round to round, the old copies removed and all synced before each.
"""
# The diff of two runs: bench_diff's samples, each round's diff beside the same round's runner.
DIFF_ROWS = (
    ("d1", "scattered", "differing in 1 % of lines (scattered substitutions, 5 blocks of 200 "
     "inserted, 5 deleted)", 0.25, True),
    ("d2", "all", "with every line different (each line's size and time changed)", 1.0, False),
    ("d3", "shuffled", "in different orders (the same lines shuffled)", 1.0, False),
)


def diff_rows():
    for number, variant, what, share, bounded in DIFF_ROWS:
        fig = "diff-" + variant
        took = values(fig, "diff")
        if not took:
            continue
        share_of_runner = med(ratios(fig, "diff", "runner"))
        extra = max(values(fig, "extra"))
        lines = values(fig, "lines")[0] / 2
        value = (f"{spread(took, f0)} ms (CPU {f0(med(values(fig, 'cpu')))} ms); "
                 f"peak {extra:.1f} B/line")
        target = f"≤ {share * 100:.0f} % of runner"
        ok = share_of_runner <= share
        if bounded:
            target += "; ≤ 16 B/line of both runs"
            ok = ok and extra <= 16
        row(number, f"diff: two runs of {count_text(lines)} lines {what}, worker's cost", value,
            f"runner {spread(values(fig, 'runner'), f0)} ms",
            f"{share_of_runner * 100:.1f} % of runner", target, ok)


DIFF_NOTES = """
The diff's rows (d1-d3): `bench_diff`. The runs are listings like `ls -l` prints (64-72 bytes a
line) written to files; each round captures the new run through the runner from a child that
prints its file (`bench_child file:PATH`), timed, then diffs it against the run before (`DiffRuns`,
the default budget, every core), timed on the calling thread. The CPU time is all threads'. The
peak is the most bytes allocated through operator new at once beyond what was live when the diff
started (the two runs), per line of both runs.
"""

diff_rows()


def changes_rows():
    on = values("changes-handed", "on")
    off = values("changes-handed", "off")
    if not on or not off:
        return
    lines = values("changes-lines", "count")[0]
    marked = values("changes-marked", "on")
    post = values("changes-post", "on")
    prepare_on = values("changes-prepare", "on")
    prepare_off = values("changes-prepare", "off")
    runner = values("changes-runner", "on")
    more = med(on) - med(off)
    row("d4",
        f"Highlight Changes on: a refresh of {count_text(lines)} listing lines, 1 % changed since "
        "the run before (Qt), the window's hand-over",
        f"{spread(on, f1)} ms ({f0(med(marked))} lines marked); worst posted wait {f0(max(post))} ms",
        f"off, the same lines: {spread(off, f1)} ms; the worker's preparation "
        f"{spread(prepare_on, f0)} ms on (the diff in it), {spread(prepare_off, f0)} ms off; "
        f"runner {spread(runner, f0)} ms",
        f"{more:+.1f} ms beside off",
        "≤ off + 5 ms; worst wait ≤ 50 ms; lines marked",
        more <= 5 and max(post) <= 50 and min(marked) > 0)


CHANGES_NOTES = """
d4: `bench_view changes`, the window handler's sequence as 9.1 runs it (`ChangeBase` on the
window's thread, the capture and `TMemo::Prepare` with the run before on the worker, then
`Synchronize` with the bracket, `Clear` and `Append`), the same command line each round, whose
child prints a listing (d1's runs) from a file rewritten between rounds, so that each run differs
from the one before in 1 % of its lines. First rounds with Highlight Changes off, then Ctrl+D
sent to the view, a run not sampled (the first after switching on marks nothing), and rounds on.
The value is the `Synchronize` call, what the window's thread spends, beside the same with the
mode off; the worker's preparation, the diff included, is what the window does not wait for.
"""

changes_rows()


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

def terminal_rows():
    one = values("C2", "one")
    if one:
        split = values("C2", "split")
        every = values("C2", "all")
        n = values("C2-bytes", "ours")[0]
        per_sgr = values("C2-bytes-per-sgr", "ours")[0]
        cores = values("C2-cores", "ours")[0]
        what = (f"{n / MIB:.0f} MiB like `ls -lR --color=always` (an SGR every {per_sgr:.0f} "
                "bytes) read as a terminal")
        row("C2", what + ", one core", spread(one, f0) + " MB/s",
            f"plain split {spread(split, f0)} MB/s", f"{f2(med(ratios('C2', 'one', 'split')))} × split",
            "≥ 400 MB/s", med(one) >= 400)
        row("C2", what + f", all cores ({cores:.0f})", spread(every, f0) + " MB/s",
            f"one core {spread(one, f0)} MB/s", f"{f2(med(ratios('C2', 'all', 'one')))} × one core",
            "> one core", med(every) > med(one))
        runs = values("C3-runs", "ours")[0]
        table = values("C3-table", "ours")[0]
        styled = values("C3-styled", "ours")[0]
        lines = values("C3-lines", "ours")[0]
        record = values("C3-record", "ours")[0]
        none = values("C3-none", "ours")[0]
        row("C3", f"the same run's style table: {count_text(runs)} runs on {count_text(styled)} of "
            f"{count_text(lines)} lines, {values('C3-styles', 'ours')[0]:.0f} styles",
            f"{record:.0f} B a run; {none:.0f} B a line with none",
            f"with the index of styled lines: {table / runs:.1f} B a run",
            "—", "≤ 8 B a run; 0 for lines with none", record <= 8 and none == 0)
    ours = values("C1-read", "ours")
    if ours:
        n = values("C1-read-bytes", "ours")[0]
        r = med(ratios("C1-read", "ours", "split"))
        row("C1-read", f"{n / MIB:.0f} MiB without escapes read as a terminal (the reading alone)",
            spread(ours, f0) + " ms", f"plain split {spread(values('C1-read', 'split'), f0)} ms",
            f"{f2(r)} × split", "≤ 1.02 × split", r <= 1.02)


terminal_rows()


def colour_rows():
    on = values("colours-total", "on")
    if on:
        n = values("colours-bytes", "count")[0]
        total = med(ratios("colours-total", "on", "off"))
        shown = values("colours", "on")
        row("C1", f"{n / MIB:.0f} MiB without escapes through the window's run, Terminal Colours "
            "on (Qt): the runner (its line rule in it) and its return until painted",
            f"{spread(on, f0)} ms; of it, return to painted {spread(shown, f1)} ms",
            f"off: {spread(values('colours-total', 'off'), f0)} ms; return to painted "
            f"{spread(values('colours', 'off'), f1)} ms",
            f"{f2(total)} × off (whole); {f2(med(ratios('colours', 'on', 'off')))} × off "
            "(return to painted)",
            "≤ 1.02 × off", total <= 1.02)
    for prefix, label, w in (("", "Qt", ""), ("wine-", "Wine", "w")):
        coloured = values(prefix + "cellcolours", "colours")
        if not coloured:
            continue
        cells = values(prefix + "cellcolours-cells", "count")[0]
        row("C4" + w, f"a full view ({cells:.0f} cells in sight), every cell a colour of its own: "
            f"Page Down until painted ({label})",
            f"{spread(coloured, f1)} ms (worst {f1(max(coloured))})",
            f"the same text without colours {spread(values(prefix + 'cellcolours', 'plain'), f1)} ms",
            f"{f2(med(coloured) / med(values(prefix + 'cellcolours', 'plain')))} × without",
            "worst ≤ 16 ms", max(coloured) <= 16)


colour_rows()

TERMINAL_NOTES = """
- C1-read, C2, C3: `bench_terminal`. The bytes are made in memory, the same every time, and
  written into a fresh stream before each timed reading, as the runner collects a run. C2's are
  long listings with coloured names and links, folders' headers and names in columns; the
  baseline is `SplitLines` of the same bytes in the same round, the order turning from round to
  round. C3 counts the table the all-cores reading made: the run record's size, what a line
  without style costs in it (no entry), and the whole table with the index of the lines that
  have runs (16 B a styled line) divided by the runs. C1-read is the reading of the issue's C1
  without the runner and the view: the same listing lines without escapes, `ReadAsTerminal`
  against `SplitLines`.
- C1: `bench_view colours`, the window handler's sequence as 9.1 runs it, `bench_child
  seqmib:512` run with the runner's options as the form makes them (`RunReading::Apply`): off,
  the plain split; on, `ReadAsTerminal` as the runner's line rule, its styles handed over with
  the lines. The mode's cost lies in the runner's call, where the lines are read, so the row's
  figure is the runner's call and its return until painted together; the return to painted
  alone is beside it. Off and on alternate, the order turning from round to round.
- C4: `bench_view cellcolours 2000 400`: 2,000 lines of 400 printable characters, each cell a
  24-bit foreground and background of its own, read by `ReadAsTerminal` and handed over as a
  run, in the window at its designed size; Page Down from the top, five presses a round, each
  from the key until the view has painted. Beside it the same plain text without its styles.
"""

# The history of runs: bench_history's samples, each figure beside the same runs kept whole.
def one(figure, candidate):
    xs = values(figure, candidate)
    return xs[0] if xs else None


def history_rows():
    runs = one("h1", "runs")
    if runs is not None:
        history, whole, whole_bytes = one("h1", "history"), one("h1", "whole"), one("h1", "whole-bytes")
        store, mean, runner = (one("h1", "store-median-us"), one("h1", "store-mean-us"),
                               one("h1", "runner-median-us"))
        share = store / runner * 100
        row("H1", f"history: a day of a 40-line, 2.5 KiB run each second, two numbers changing: "
            f"{runs:,.0f} runs stored; storing a run",
            f"{history / MIB:.1f} MiB in all (resident growth {one('h1', 'resident-growth') / MIB:.1f} "
            f"MiB); storing {store:.2f} µs a run (mean {mean:.2f})",
            f"every run whole {whole / MIB:.0f} MiB ({whole_bytes / MIB:.0f} MiB of bytes alone); "
            f"the runner's time for such a run {runner:.0f} µs",
            f"{history / whole:.3f} × whole; storing {share:.3f} % of the runner's time",
            "≤ 16 MiB; storing ≤ 5 % of the runner's time", history <= 16 * MIB and share <= 5)
    for places, number, what in (("same", "H2", "the same lines each run"),
                                 ("random", "H2b", "other lines each run, at random")):
        fig = "h2-" + places
        history = one(fig, "history")
        if history is None:
            continue
        single = one(fig, "one-run")
        row(number, f"history: {one(fig, 'runs'):.0f} runs of 3,000,000 lines, 1 % of lines changed "
            f"between runs ({what})",
            f"{history / MIB:.0f} MiB; storing a run {one(fig, 'store-median-ms'):.0f} ms; newest run "
            f"{one(fig, 'stretches'):,.0f} stretches",
            f"one such run {single / MIB:.0f} MiB; every run whole {100 * single / MIB:,.0f} MiB",
            f"{history / single:.2f} × one run", "≤ 2 × one run", history <= 2 * single)
    for kind, what in (("one", "a number of one run"), ("every", "a word of every run's shared lines"),
                       ("none", "text that is nowhere")):
        fig = "h6-" + kind
        found = one(fig, "find-ms")
        if found is None:
            continue
        each = one(fig, "each-run-ms")
        row("H6" if kind == "one" else f"H6-{kind}",
            f"find in history: {one(fig, 'runs'):,.0f} runs of H1's day, {what}",
            f"{found:.1f} ms, {one(fig, 'found'):,.0f} entries found",
            f"each entry's lines searched one by one {each:.1f} ms",
            f"{found / each:.2f} × one by one", "≤ 50 ms", found <= 50)
    bound = one("h7", "bound")
    if bound is not None:
        low, high = one("h7", "resident-low"), one("h7", "resident-high")
        blow, bhigh = one("h7", "bytes-low"), one("h7", "bytes-high")
        row("H7", f"history: {one('h7', 'runs'):,.0f} runs of 200 new lines each with the default "
            f"bound ({bound / MIB:.0f} MiB), once it is reached",
            f"resident {low / MIB:.0f}–{high / MIB:.0f} MiB; the history's count "
            f"{blow / MIB:.1f}–{bhigh / MIB:.1f} MiB; {one('h7', 'kept'):,.0f} runs kept",
            f"the bound {bound / MIB:.0f} MiB", f"{high / low:.3f} (highest / lowest resident)",
            "within 5 %", high / low <= 1.05)

    # Stepping and the hand-over in the window (bench_view history), on each build.
    for prefix, build, limit in (("", "Qt", 16), ("wine-", "Wine", 33)):
        back, live = values(prefix + "history-step", "back"), values(prefix + "history-step", "live")
        if back:
            worst = max(back + live)
            row("H4" + ("w" if prefix else ""),
                f"Alt+Left to each kept run of 3,000,000 lines and Alt+End back, until painted "
                f"({build})", spread(back, f1) + " back; " + spread(live, f1) + " live", "—",
                f"worst {worst:.1f} ms", f"≤ {limit} ms", worst <= limit)
        on, off = values(prefix + "history-handover", "on"), values(prefix + "history-handover", "off")
        if on and off:
            post = values(prefix + "history-handover-post", "on")
            extra = med(on) - med(off)
            row("H5" + ("w" if prefix else ""),
                f"the hand-over of a run of 3,000,000 lines with the history on ({build})",
                spread(on, f1) + f"; worst posted wait {max(post):.1f} ms", "off " + spread(off, f1),
                f"+{extra:.1f} ms", "≤ off + 5 ms; posted wait ≤ 50 ms",
                extra <= 5 and max(post) <= 50)


history_rows()

HISTORY_NOTES = """
The history's rows (H1, H2, H6, H7): `bench_history`, in one process, the runs made in it and
recorded as the runner hands them over (`SplitLines` of their bytes). "Whole" is what each run
costs as the runner's list: its bytes with their line ends and the list's line index (about
4.6 bytes a line; 16 and a tally before the compact index). H1's output is 40 lines of 63 bytes, like `netstat -e` prints; one of them (bytes
received and sent) holds the two numbers that change each second; the runner's time beside it is
`bench_child file:PATH` printing the same 2.5 KiB, 300 runs, the median. H2 changes one line in a
hundred each run, either the same lines each time (counters in a listing: H2) or lines picked at
random each time (H2b, where the lines changed over the runs add up); the history's count is
what it holds itself, blocks, shapes and entries, each shared thing once, with each allocation's
overhead. H7 samples the process's resident memory and the history's count every 1,000 runs
once the first entry has gone. H6 stores H1's day of runs, then finds each query (Match case on)
seven times, the median, each round beside the baseline: every entry's lines searched one by one
where they lie, stopping at an entry's first match (so a query in every run's first lines is
quick for it); find in history searches each block's lines once and gives the lines found to the
entries whose stretches hold them.
H4 and H5: `bench_view history`, six runs of 3,000,000 numbered
lines (1 % changed from run to run) recorded by turns (history on) or not (off) as the window's
worker records them, each handed over as the window's handler does it, timed on the window's
thread; then Alt+Left from the live run to the oldest kept one and Alt+End back, each key until
the view has painted.
"""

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
    out.write(MODEL_NOTES)
    out.write(ACCESSIBILITY_NOTES)
    out.write(SAVE_NOTES)
    out.write(DIFF_NOTES)
    out.write(CHANGES_NOTES)
    out.write(AUTOMATION_NOTES)
    out.write(FIND_BAR_NOTES)
    out.write(TERMINAL_NOTES)
    out.write(HISTORY_NOTES)
