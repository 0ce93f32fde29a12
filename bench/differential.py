#!/usr/bin/env python3
"""Runs the tools of two builds on the same files and compares everything a
user sees: exit status, standard output and error, and the bytes each writes.

The files: the fuzz corpus (make_corpus of the NEW build), samples/SAMPLE.RR,
and make_large's shapes at small sizes (point-heavy whole; with --large also
the benchmarks' plain file and rare eligible cars at their size). For each file:
carshufl --seed S -v -o OUT for a few seeds, carshufl -b in place on a copy,
rrdump in each view (text, --json, --svg, --html), and rrpack of the new
build's --json. A difference is printed with the file and the command; the
exit status is the number of differences (at most 100).

usage: bench/differential.py OLD_BUILD_DIR NEW_BUILD_DIR [--quick | --large]
"""
import os
import shutil
import subprocess
import sys
import tempfile

SEEDS = ["0", "7", "4711"]
SHAPES = [("plain", 40, 30), ("last-eligible", 40, 30), ("tenth-eligible", 60, 20), ("zero-names", 30, 20),
          ("one-eligible", 50, 40), ("ten-eligible", 50, 40), ("point-heavy", 10, 10)]
# With --large, also the benchmarks' own sizes.
LARGE_SHAPES = [("plain", 2000, 1000), ("one-eligible", 4000, 2047), ("ten-eligible", 4000, 2047),
                ("one-eligible", 2000, 1000)]


def run(tool, args, cwd, stdin=None):
    """(exit status, stdout, stderr) of one run, the work folder's name as WORK."""
    result = subprocess.run([tool] + args, cwd=cwd, capture_output=True, stdin=stdin)
    return result.returncode, result.stdout.replace(cwd.encode(), b"WORK"), result.stderr.replace(cwd.encode(), b"WORK")


def files(new, work, quick, large):
    corpus = os.path.join(work, "corpus")
    subprocess.run([os.path.join(new, "make_corpus"), corpus], check=True)
    for part in sorted(os.listdir(corpus)):
        for name in sorted(os.listdir(os.path.join(corpus, part))):
            yield f"{part}/{name}", os.path.join(corpus, part, name)
    yield "SAMPLE.RR", os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "samples",
                                    "SAMPLE.RR")
    shapes = SHAPES[:2] if quick else SHAPES + (LARGE_SHAPES if large else [])
    for n, (shape, trains, cars) in enumerate(shapes):
        path = os.path.join(work, f"SHAPE{n}.RR")
        subprocess.run([os.path.join(new, "make_large"), path, str(trains), str(cars), shape], check=True,
                       stdout=subprocess.DEVNULL)
        yield f"make_large {shape} {trains} {cars}", path


def outcomes(build, path, work):
    """Everything the tools of build show and write for the file at path."""
    seen = {}
    scratch = os.path.join(work, "scratch")
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    shutil.copyfile(path, os.path.join(scratch, "IN.RR"))
    carshufl, rrdump, rrpack = (os.path.join(build, tool) for tool in ("carshufl", "rrdump", "rrpack"))
    for seed in SEEDS:
        out = os.path.join(scratch, "OUT.RR")
        seen[f"carshufl --seed {seed} -v -o OUT.RR IN.RR"] = run(carshufl, ["--seed", seed, "-v", "-o", "OUT.RR",
                                                                          "IN.RR"], scratch)
        seen[f"  OUT.RR of seed {seed}"] = open(out, "rb").read() if os.path.exists(out) else None
        if os.path.exists(out):
            os.unlink(out)
    seen["carshufl --seed 3 -b IN.RR"] = run(carshufl, ["--seed", "3", "-b", "IN.RR"], scratch)
    for name in ("IN.RR", "IN.RR~"):
        target = os.path.join(scratch, name)
        seen[f"  {name} after it"] = open(target, "rb").read() if os.path.exists(target) else None
    shutil.copyfile(path, os.path.join(scratch, "IN.RR"))
    for view in ([], ["--json"], ["--svg"], ["--html"]):
        seen["rrdump " + " ".join(view + ["IN.RR"])] = run(rrdump, view + ["IN.RR"], scratch)
    return seen


def main():
    old, new = (os.path.abspath(arg) for arg in sys.argv[1:3])
    quick = "--quick" in sys.argv[3:]
    large = "--large" in sys.argv[3:]
    differences = 0
    checked = 0
    with tempfile.TemporaryDirectory(prefix="differential-") as work:
        for name, path in files(new, work, quick, large):
            before, after = outcomes(old, path, work), outcomes(new, path, work)
            # rrpack of the one JSON, by either build.
            dumped = after["rrdump --json IN.RR"]
            if dumped[0] == 0:
                json_path = os.path.join(work, "IN.json")
                with open(json_path, "wb") as f:
                    f.write(dumped[1])
                for label, build, seen in (("old", old, before), ("new", new, after)):
                    packed = os.path.join(work, f"PACKED-{label}.RR")
                    seen["rrpack IN.json PACKED.RR"] = run(os.path.join(build, "rrpack"), [json_path, packed], work)
                    seen["  PACKED.RR"] = open(packed, "rb").read() if os.path.exists(packed) else None
                    if os.path.exists(packed):
                        os.unlink(packed)
            for command in before:
                checked += 1
                if before[command] != after[command]:
                    differences += 1
                    print(f"DIFFERENT: {name}: {command}")
                    if differences >= 100:
                        print("stopped after 100 differences")
                        return 100
    print(f"{checked} comparisons, {differences} differences")
    return min(differences, 100)


if __name__ == "__main__":
    sys.exit(main())
