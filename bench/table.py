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
