#!/usr/bin/env python3
"""Times whole runs of carshufl on large RR files against the shell's durable
replace of a file of the same size, interleaved, and reports medians, ratios
and the tool's own peak resident memory, at 1/8 to 2 times the large file.

The shell's durable replace of an existing, cached file:
    cp FILE TMP && sync TMP && mv TMP FILE && sync .
A plain copy into a new file and its flush (cp FILE NEW && sync NEW) is
printed too. Peak memory is GNU time's %M for carshufl alone.

usage: bench/compare.py BUILD_DIR [ROUNDS]
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

TRAINS = 3000
# Cars per train at 1/8, 1/4, 1/2, 1 and 2 times the large file.
SCALES = [("1/8", 125), ("1/4", 250), ("1/2", 500), ("1", 1000), ("2", 2000)]


def seconds_of(argv, cwd):
    start = time.perf_counter()
    subprocess.run(argv, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def tool_run(carshufl, name, cwd):
    """One run of carshufl under GNU time: (seconds, peak resident bytes)."""
    peak_file = os.path.join(cwd, "peak.txt")
    start = time.perf_counter()
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak_file, carshufl, name], cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    with open(peak_file) as f:
        peak = int(f.read().split()[0]) * 1024
    return elapsed, peak


def measure(build, work, cars, rounds):
    pristine = os.path.join(work, "pristine.rr")
    subprocess.run([os.path.join(build, "make_large"), pristine, str(TRAINS), str(cars)], check=True,
                   stdout=subprocess.DEVNULL)
    size = os.path.getsize(pristine)
    for name in ("LARGE.RR", "SHELL.RR"):
        subprocess.run(["cp", pristine, name], cwd=work, check=True)
    subprocess.run(["sync"], check=True)
    carshufl = os.path.join(build, "carshufl")
    runs, replaces, copies, peaks = [], [], [], []
    for _ in range(rounds + 1):  # the first round warms up and is not counted
        run, peak = tool_run(carshufl, "LARGE.RR", work)
        replace = seconds_of(["sh", "-c", "cp SHELL.RR SHELL.tmp && sync SHELL.tmp && mv SHELL.tmp SHELL.RR && sync ."],
                             work)
        if os.path.exists(os.path.join(work, "NEW.RR")):
            os.unlink(os.path.join(work, "NEW.RR"))
        copy = seconds_of(["sh", "-c", "cp SHELL.RR NEW.RR && sync NEW.RR"], work)
        runs.append(run)
        replaces.append(replace)
        copies.append(copy)
        peaks.append(peak)
    runs, replaces, copies, peaks = runs[1:], replaces[1:], copies[1:], peaks[1:]
    return {
        "size": size,
        "run": statistics.median(runs),
        "replace": statistics.median(replaces),
        "copy": statistics.median(copies),
        "ratio": statistics.median(r / s for r, s in zip(runs, replaces)),
        "copy_ratio": statistics.median(r / c for r, c in zip(runs, copies)),
        "peak": max(peaks),
    }


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    if not os.path.exists("/usr/bin/time"):
        sys.exit("compare.py needs GNU time (/usr/bin/time, the Debian package time)")
    print(f"{rounds} rounds each, interleaved; medians; {TRAINS} trains")
    print(f"{'scale':>5} {'file MB':>8} {'run ms':>8} {'replace ms':>10} {'ratio':>6} {'cp+sync ms':>10} "
          f"{'ratio':>6} {'peak MB':>8} {'peak/file':>9}")
    results = {}
    with tempfile.TemporaryDirectory(dir=build, prefix="bench-") as work:
        for label, cars in SCALES:
            r = measure(build, work, cars, rounds)
            results[label] = r
            print(f"{label:>5} {r['size'] / 1e6:8.1f} {r['run'] * 1000:8.1f} {r['replace'] * 1000:10.1f} "
                  f"{r['ratio']:6.2f} {r['copy'] * 1000:10.1f} {r['copy_ratio']:6.2f} {r['peak'] / 1e6:8.1f} "
                  f"{r['peak'] / r['size']:9.2f}")
    large = results["1"]
    print(f"large file: run / durable replace {large['ratio']:.2f} (target at most 1.25), "
          f"peak {large['peak'] / large['size']:.2f} x the file (target at most 0.5)")


if __name__ == "__main__":
    main()
