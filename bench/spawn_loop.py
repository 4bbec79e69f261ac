# Baseline: the same runs through Python's subprocess.run(capture_output=True).
#   python3 spawn_loop.py RUNS PROGRAM   prints "sample spawn python MICROSECONDS_PER_RUN"
import subprocess
import sys
import time

runs, program = int(sys.argv[1]), sys.argv[2]
for _ in range(20):
    subprocess.run([program], capture_output=True)
start = time.perf_counter()
for _ in range(runs):
    subprocess.run([program], capture_output=True)
print(f"sample spawn python {(time.perf_counter() - start) * 1e6 / runs:.6g}")
