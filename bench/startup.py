#!/usr/bin/env python3
"""Start-up of Korvelin against a bare Qt main window, in the same run: process start to the
window shown and painted, then exit. Prints the median wall time and peak memory of each and
their ratios.

    python3 bench/startup.py BUILD_DIR [RUNS]
"""

import os
import statistics
import sys
import time


def run(command):
    start = time.perf_counter()
    pid = os.spawnv(os.P_NOWAIT, command[0], command)
    _, status, usage = os.wait4(pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{' '.join(command)} failed")
    return elapsed, usage.ru_maxrss  # seconds, KiB


def main():
    build = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 30
    program = os.path.join(build, "bench", "startup_window")
    os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
    results = {"korvelin": [], "bare": []}
    run([program])  # warm the caches once
    run([program, "bare"])
    for _ in range(runs):  # interleaved, so that both meet the same machine
        results["korvelin"].append(run([program]))
        results["bare"].append(run([program, "bare"]))
    medians = {}
    for name, samples in results.items():
        wall = statistics.median(s[0] for s in samples) * 1000
        memory = statistics.median(s[1] for s in samples) / 1024
        medians[name] = (wall, memory)
        print(f"{name:9} {wall:7.1f} ms {memory:7.1f} MiB  (median of {runs})")
    print(f"ratio     {medians['korvelin'][0] / medians['bare'][0]:7.2f} wall "
          f"{medians['korvelin'][1] / medians['bare'][1]:7.2f} memory")


if __name__ == "__main__":
    main()
