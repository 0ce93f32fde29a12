#!/usr/bin/env python3
"""Times whole runs of rrdump on the large benchmark file against cp of the
output each form prints (both into new files), interleaved, and reports medians, the paired ratio
and rrdump's own peak resident memory (GNU time's %M), at 1 and 2 times the
large file of bench/compare.py (3,000 trains of 1,000 and 2,000 cars).

Targets: --json and --jsonl at most 3 times cp of their output, text at most 2 times;
peak at most 64 MB in every form.

usage: bench/compare_dump.py BUILD_DIR [ROUNDS]
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

TRAINS = 3000
SCALES = [("1", 1000), ("2", 2000)]
FORMS = [("--json", 3.0), ("--jsonl", 3.0), ("text", 2.0), ("--svg", None), ("--html", None)]
PEAK_TARGET = 64 * 1000 * 1000


def timed(argv, cwd, out):
    """Seconds of a run whose standard output goes to a new file called out."""
    path = os.path.join(cwd, out)
    if os.path.exists(path):
        os.unlink(path)
    with open(path, "wb") as sink:
        start = time.perf_counter()
        subprocess.run(argv, cwd=cwd, check=True, stdout=sink)
        return time.perf_counter() - start


def measure(build, work, cars, rounds):
    rr = os.path.join(work, "LARGE.RR")
    subprocess.run([os.path.join(build, "make_large"), rr, str(TRAINS), str(cars)], check=True,
                   stdout=subprocess.DEVNULL)
    rrdump = os.path.join(build, "rrdump")
    peak_file = os.path.join(work, "peak.txt")
    rows = []
    for form, target in FORMS:
        options = [] if form == "text" else [form]
        subprocess.run([rrdump, *options, rr], cwd=work, check=True, stdout=open(os.path.join(work, "ref"), "wb"))
        runs, copies, peaks = [], [], []
        for _ in range(rounds + 1):  # the first round warms up and is not counted
            runs.append(timed(["/usr/bin/time", "-f", "%M", "-o", peak_file, rrdump, *options, rr], work, "out"))
            with open(peak_file) as f:
                peaks.append(int(f.read().split()[0]) * 1024)
            if os.path.exists(os.path.join(work, "copy")):
                os.unlink(os.path.join(work, "copy"))
            copies.append(timed(["cp", "ref", "copy"], work, "cp.out"))
        runs, copies, peaks = runs[1:], copies[1:], peaks[1:]
        rows.append((form, target, os.path.getsize(os.path.join(work, "ref")), statistics.median(runs),
                     statistics.median(copies), statistics.median(r / c for r, c in zip(runs, copies)), max(peaks)))
    return os.path.getsize(rr), rows


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    if not os.path.exists("/usr/bin/time"):
        sys.exit("compare_dump.py needs GNU time (/usr/bin/time, the Debian package time)")
    print(f"{rounds} rounds each, interleaved; medians; {TRAINS} trains")
    print(f"{'scale':>5} {'file MB':>8} {'form':>7} {'out MB':>8} {'run ms':>8} {'cp ms':>8} {'ratio':>6} "
          f"{'target':>6} {'peak MB':>8}")
    with tempfile.TemporaryDirectory(dir=build, prefix="bench-dump-") as work:
        for label, cars in SCALES:
            size, rows = measure(build, work, cars, rounds)
            for form, target, out, run, copy, ratio, peak in rows:
                shown = f"{target:6.1f}" if target else "     -"
                verdict = "" if peak <= PEAK_TARGET and (target is None or ratio <= target) else "  (missed)"
                print(f"{label:>5} {size / 1e6:8.1f} {form:>7} {out / 1e6:8.1f} {run * 1000:8.1f} {copy * 1000:8.1f} "
                      f"{ratio:6.2f} {shown} {peak / 1e6:8.1f}{verdict}")


if __name__ == "__main__":
    main()
