#!/usr/bin/env python3
"""Times whole runs of carshufl on a large RR file beside copying the same file
and flushing the copy to disk (cp, then sync on the copy), interleaved, and
prints median times, the median ratio and peak resident memory.

usage: bench/compare.py BUILD_DIR [ROUNDS] [TRAINS CARS_PER_TRAIN]
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def timed(argv, cwd):
    """Runs argv; returns (seconds, peak resident KiB, stdout)."""
    start = time.perf_counter()
    proc = subprocess.Popen(argv, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    out = proc.stdout.read()
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{argv[0]} failed: {out.decode(errors='replace')}")
    return elapsed, usage.ru_maxrss, out


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    shape = sys.argv[3:5] if len(sys.argv) > 4 else ["2000", "1000"]
    carshufl = os.path.join(build, "carshufl")
    with tempfile.TemporaryDirectory(dir=build, prefix="bench-") as work:
        pristine = os.path.join(work, "pristine.rr")
        subprocess.run([os.path.join(build, "make_large"), pristine, *shape], check=True, stdout=subprocess.DEVNULL)
        size = os.path.getsize(pristine)
        runs, copies, floors, peaks = [], [], [], []
        for _ in range(rounds):
            shutil.copyfile(pristine, os.path.join(work, "LARGE.RR"))
            subprocess.run(["sync"], check=True)
            seconds, peak, _ = timed([carshufl, "LARGE.RR"], work)
            runs.append(seconds)
            peaks.append(peak)
            copy = os.path.join(work, "copy.rr")
            if os.path.exists(copy):
                os.unlink(copy)
            subprocess.run(["sync"], check=True)
            start = time.perf_counter()
            subprocess.run(["cp", pristine, copy], check=True)
            subprocess.run(["sync", copy], check=True)
            copies.append(time.perf_counter() - start)
            # What any tool pays that reads the file into memory and writes it
            # back safely: read and write through user space, flush, rename.
            subprocess.run(["sync"], check=True)
            start = time.perf_counter()
            subprocess.run(["sh", "-c", f"cat '{pristine}' > '{copy}.tmp' && sync '{copy}.tmp' && mv '{copy}.tmp' '{copy}'"],
                           check=True)
            floors.append(time.perf_counter() - start)
        run, cp = statistics.median(runs), statistics.median(copies)
        ratios = [r / c for r, c in zip(runs, copies)]
        peak = max(peaks) * 1024
        print(f"file: {size / 1e6:.1f} MB ({shape[0]} trains of {shape[1]} cars), {rounds} rounds")
        print(f"carshufl run:      median {run * 1000:8.1f} ms")
        print(f"cp + sync:         median {cp * 1000:8.1f} ms")
        print(f"cat + sync + mv:   median {statistics.median(floors) * 1000:8.1f} ms (read, write, flush, rename)")
        print(f"ratio run/copy:    median {statistics.median(ratios):8.2f} (target at most 1.5)")
        print(f"peak resident:     {peak / 1e6:8.1f} MB = {peak / size:.2f} x file size (target under 3)")


if __name__ == "__main__":
    main()
