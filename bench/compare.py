#!/usr/bin/env python3
"""Times whole runs of carshufl, rrdump and rrpack on large RR files against
the floor each is held to, interleaved round by round, and prints for every
measure the medians, the median of the paired ratios, the tool's own peak
resident memory and the target beside each.

The floors:
- carshufl: the shell's durable replace of an existing, cached file of the
  same size, in the same folder:
      cp FILE TMP && sync TMP && mv TMP FILE && sync .
  on each shape of file that bench/make_large makes, at 1/8 to 2 times the
  large file, and on tmpfs (/dev/shm) where the copy itself costs almost
  nothing. A plain copy into a new file and its flush (cp FILE NEW && sync
  NEW) is printed beside the plain file's rows.
- rrpack of `rrdump --json` of the large file: the bare streaming parse of
  the same JSON, BUILD_DIR/json_floor FILE.json (skipped when that program
  is not built); its peak against the RR file it writes.
- rrdump --json and the text view: cp of their own output into a new file;
  rrdump's peak in every view (text, --json, --svg) against 64 MB.

Peak memory is GNU time's %M for the tool alone. The first round of each
measure warms up and is not counted. At the end a Markdown table of every
measure, ready for the README.

jsonl: the edit loop through JSON Lines on make_large's default file (59.5 MB),
  rrdump --jsonl FILE | jq -c FILTER | rrpack --jsonl - OUT, and each of its
  stages on files: the loop's own stages (rrdump and rrpack) against 1.5 s
  together and 64 MiB each, jq -c against 16 MiB; the same loop with sed for
  jq, which edits the lines as text.

web (only when asked): the browser page's calls under node (the web preset's
carshufl-api.js, driven by bench/web_run.js) open, shuffle and give the bytes
of make_large's default file (59.5 MB) on tmpfs, timed from the read of the file to the written
result, against carshufl --seed 7 -o there; the bytes must be the same.

points: carshufl, rrdump (text, --json, --svg, --html) and rrpack on the
layout heavy in figure points (make_large's point-heavy shape), against the
same floors; rrdump --svg and --html against cp of their output (at most 3).
rare: carshufl where one or ten cars of millions take part (make_large's
one-eligible and ten-eligible shapes), at most 3 times the durable replace.

usage: bench/compare.py BUILD_DIR [ROUNDS] [--only carshufl,tmpfs,rrpack,rrdump,jsonl,points,rare,web] [--tmpfs DIR]
       [--web DIR]
"""
import argparse
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MB = 1e6
TRAINS = 3000
LARGE_CARS = 1000
# Cars per train at 1/8, 1/4, 1/2, 1 and 2 times the large file.
SCALES = [("1/8", 125), ("1/4", 250), ("1/2", 500), ("1", 1000), ("2", 2000)]
# The shapes at the large file's size: (label, make_large shape, trains, cars per train, whether the
# file must be made anew before each run because a run changes more than its cars).
SHAPES = [
    ("only the last car of each train eligible", "last-eligible", TRAINS, LARGE_CARS, False),
    ("only the last car of every tenth train eligible", "tenth-eligible", TRAINS, LARGE_CARS, False),
    # The registry holds about 4,000 trains with cars, so many trains means a small file.
    ("many small trains (4,000 of 10 cars)", "plain", 4000, 10, False),
    # The save cuts names at their zero: each round starts again from the file with zeros.
    ("a zero byte in every name", "zero-names", TRAINS, LARGE_CARS, True),
]
REPLACE_TARGET = 1.25
ZEROS_TARGET = 1.5
TMPFS_TARGET = 1.5
PEAK_PER_FILE_TARGET = 0.5
RRPACK_TARGET = 1.5
RRPACK_PEAK_TARGET = 1.5
DUMP_JSON_TARGET = 3.0
DUMP_TEXT_TARGET = 2.0
DUMP_PEAK_TARGET = 64 * 1024 * 1024
WEB_TARGET = 3.0

DURABLE_REPLACE = "cp SHELL.RR SHELL.tmp && sync SHELL.tmp && mv SHELL.tmp SHELL.RR && sync ."


class Row:
    """One measure: the tool against its floor."""

    def __init__(self, what, size, run, floor, floor_name, ratio, target, peak=None, peak_base=None,
                 peak_base_name="", peak_target=None, absolute_peak_target=None):
        self.what, self.size, self.run, self.floor, self.floor_name = what, size, run, floor, floor_name
        self.ratio, self.target, self.peak, self.peak_base = ratio, target, peak, peak_base
        self.peak_base_name, self.peak_target, self.absolute_peak_target = peak_base_name, peak_target, absolute_peak_target

    def met(self):
        verdicts = []
        if self.target is not None and self.ratio is not None:
            verdicts.append(self.ratio <= self.target)
        if self.peak_target is not None:
            verdicts.append(self.peak / self.peak_base <= self.peak_target)
        if self.absolute_peak_target is not None:
            verdicts.append(self.peak <= self.absolute_peak_target)
        if not verdicts:
            return ""
        return "met" if all(verdicts) else "NOT met"


def run_timed(argv, cwd, stdout=None):
    """Seconds of one run (its output to the file stdout names, or thrown away)."""
    start = time.perf_counter()
    if stdout is None:
        subprocess.run(argv, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    else:
        with open(os.path.join(cwd, stdout), "wb") as out:
            subprocess.run(argv, cwd=cwd, check=True, stdout=out, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def run_measured(argv, cwd, stdout=None):
    """One run under GNU time: (seconds, peak resident bytes of the program alone)."""
    peak_file = os.path.join(cwd, "peak.txt")
    elapsed = run_timed(["/usr/bin/time", "-f", "%M", "-o", peak_file] + argv, cwd, stdout)
    with open(peak_file) as f:
        peak = int(f.read().split()[-1]) * 1024
    return elapsed, peak


def shell(command, cwd):
    return run_timed(["sh", "-c", command], cwd)


def paired(rounds, tool, floor, before=None):
    """rounds + 1 alternations of tool (giving seconds and peak) and floor (giving seconds), the
    first not counted: (median tool seconds, median floor seconds, median ratio, largest peak)."""
    runs, floors, peaks = [], [], []
    for _ in range(rounds + 1):
        if before is not None:
            before()
        run, peak = tool()
        runs.append(run)
        peaks.append(peak)
        floors.append(floor())
    runs, floors, peaks = runs[1:], floors[1:], peaks[1:]
    return (statistics.median(runs), statistics.median(floors),
            statistics.median(r / f for r, f in zip(runs, floors)), max(peaks))


def make_large(build, path, trains, cars, shape="plain"):
    subprocess.run([os.path.join(build, "make_large"), path, str(trains), str(cars), shape], check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.getsize(path)


def carshufl_row(build, work, what, shape, trains, cars, rounds, target, peak_target, fresh, with_copy=False):
    """carshufl on LARGE.RR against the durable replace of SHELL.RR, both copies of one file."""
    pristine = os.path.join(work, "PRISTINE.RR")
    size = make_large(build, pristine, trains, cars, shape)
    for name in ("LARGE.RR", "SHELL.RR"):
        shutil.copyfile(pristine, os.path.join(work, name))
    subprocess.run(["sync"], check=True)
    carshufl = os.path.join(build, "carshufl")

    def restore():
        shutil.copyfile(pristine, os.path.join(work, "LARGE.RR"))
        subprocess.run(["sync"], check=True)

    run, replace, ratio, peak = paired(rounds, lambda: run_measured([carshufl, "LARGE.RR"], work),
                                       lambda: shell(DURABLE_REPLACE, work), restore if fresh else None)
    rows = [Row(f"carshufl, {what}", size, run, replace, "durable replace", ratio, target, peak, size, "file",
                peak_target)]
    if with_copy:
        new = os.path.join(work, "NEW.RR")

        def copy():
            if os.path.exists(new):
                os.unlink(new)
            return shell("cp SHELL.RR NEW.RR && sync NEW.RR", work)

        run2, copy_time, copy_ratio, _ = paired(rounds, lambda: run_measured([carshufl, "LARGE.RR"], work), copy)
        rows.append(Row(f"carshufl, {what}", size, run2, copy_time, "cp + sync into a new file", copy_ratio, None))
    os.unlink(pristine)
    return rows


def carshufl_rows(build, work, rounds, report):
    for label, cars in SCALES:
        large = label == "1"
        for row in carshufl_row(build, work, f"plain file, scale {label}", "plain", TRAINS, cars, rounds,
                                REPLACE_TARGET, PEAK_PER_FILE_TARGET if large else None, False, with_copy=True):
            report(row)
    for what, shape, trains, cars, fresh in SHAPES:
        target = ZEROS_TARGET if shape == "zero-names" else REPLACE_TARGET
        for row in carshufl_row(build, work, what, shape, trains, cars, rounds, target,
                                PEAK_PER_FILE_TARGET if trains * cars >= TRAINS * LARGE_CARS else None, fresh):
            report(row)


def filesystem_of(path):
    for argv in (["findmnt", "-n", "-o", "FSTYPE", "-T", path], ["stat", "-f", "-c", "%T", path]):
        try:
            result = subprocess.run(argv, capture_output=True, text=True)
        except OSError:
            continue
        if result.returncode == 0 and result.stdout.strip():
            return result.stdout.split()[0]
    return "unknown"


def tmpfs_rows(build, tmpfs, rounds, report):
    if tmpfs is None or not os.path.isdir(tmpfs) or filesystem_of(tmpfs) != "tmpfs":
        print(f"skipped: carshufl on tmpfs ({tmpfs or 'no folder'} is not a tmpfs folder; give --tmpfs DIR)")
        return
    with tempfile.TemporaryDirectory(dir=tmpfs, prefix="carshufl-bench-") as work:
        for row in carshufl_row(build, work, "plain file on tmpfs", "plain", TRAINS, LARGE_CARS, rounds, TMPFS_TARGET,
                                PEAK_PER_FILE_TARGET, False):
            report(row)


def web_rows(build, web, tmpfs, rounds, report):
    api = os.path.join(web, "carshufl-api.js")
    if not os.path.exists(api):
        print(f"skipped: web ({api} is not built: cmake --workflow --preset web)")
        return
    if tmpfs is None or not os.path.isdir(tmpfs) or filesystem_of(tmpfs) != "tmpfs":
        print(f"skipped: web ({tmpfs or 'no folder'} is not a tmpfs folder; give --tmpfs DIR)")
        return
    runner = os.path.join(os.path.dirname(os.path.abspath(__file__)), "web_run.js")
    with tempfile.TemporaryDirectory(dir=tmpfs, prefix="carshufl-bench-") as work:
        # make_large's own default: 2,000 trains of 1,000 cars, 59.5 MB.
        subprocess.run([os.path.join(build, "make_large"), os.path.join(work, "LARGE.RR")], check=True,
                       stdout=subprocess.DEVNULL)
        size = os.path.getsize(os.path.join(work, "LARGE.RR"))
        page_seconds = []

        def page():
            remove(work, "WEB.RR")
            elapsed, peak = run_measured(["node", "--no-experimental-fetch", runner, api, "LARGE.RR", "7", "WEB.RR"],
                                         work, stdout="seconds.txt")
            with open(os.path.join(work, "seconds.txt")) as f:
                page_seconds.append(elapsed)
                return float(f.read().split()[-1]), peak

        native = into_new_file(work, "NATIVE.RR", lambda: run_timed(
            [os.path.join(build, "carshufl"), "--seed", "7", "-o", "NATIVE.RR", "LARGE.RR"], work))
        run, floor, ratio, peak = paired(rounds, page, native)
        with open(os.path.join(work, "WEB.RR"), "rb") as a, open(os.path.join(work, "NATIVE.RR"), "rb") as b:
            if a.read() != b.read():
                raise RuntimeError("the page's calls and carshufl -o gave different bytes")
        print(f"web: the whole node process took {seconds(statistics.median(page_seconds[1:]))} (median), "
              "its start and the compiling of the WebAssembly included")
        report(Row("page's calls under node: open, shuffle, bytes (tmpfs)", size, run, floor, "carshufl -o", ratio,
                   WEB_TARGET, peak))


def large_file(build, work):
    path = os.path.join(work, "LARGE.RR")
    if not os.path.exists(path):
        make_large(build, path, TRAINS, LARGE_CARS)
    return path


def remove(work, name):
    path = os.path.join(work, name)
    if os.path.exists(path):
        os.unlink(path)


def copy_of(work, name):
    """The floor of a tool that writes name: cp of name into a new file."""
    def copy():
        remove(work, "COPY.out")
        return shell(f"cp {name} COPY.out", work)
    return copy


def into_new_file(work, name, measure):
    """measure, writing name anew as the floor writes its copy: the file an
    earlier round wrote is removed first, not cut short while it is written."""
    def run():
        remove(work, name)
        return measure()
    return run


def rrdump_rows(build, work, rounds, report):
    rrdump = os.path.join(build, "rrdump")
    large = large_file(build, work)
    for view, args, target in (("text", [], DUMP_TEXT_TARGET), ("--json", ["--json"], DUMP_JSON_TARGET)):
        name = f"DUMP{len(args)}.out"
        run_timed([rrdump] + args + [large], work, name)  # the output the floor copies
        dump = into_new_file(work, f"NEW{name}", lambda: run_measured([rrdump] + args + [large], work, f"NEW{name}"))
        run, copy, ratio, peak = paired(rounds, dump, copy_of(work, name))
        size = os.path.getsize(os.path.join(work, name))
        report(Row(f"rrdump {view} (output {size / MB:.0f} MB)", os.path.getsize(large), run, copy,
                   "cp of its output", ratio, target, peak, None, "", None, DUMP_PEAK_TARGET))
        remove(work, name)
        remove(work, f"NEW{name}")
    runs, peaks = [], []
    for _ in range(rounds + 1):
        run, peak = run_measured([rrdump, "--svg", large], work, "DUMP.svg")
        runs.append(run)
        peaks.append(peak)
    report(Row("rrdump --svg", os.path.getsize(large), statistics.median(runs[1:]), None, "", None, None,
               max(peaks[1:]), None, "", None, DUMP_PEAK_TARGET))


def rrpack_rows(build, work, rounds, report):
    rrdump = os.path.join(build, "rrdump")
    rrpack = os.path.join(build, "rrpack")
    floor = os.path.join(build, "json_floor")
    large = large_file(build, work)
    run_timed([rrdump, "--json", large], work, "LARGE.json")
    json_size = os.path.getsize(os.path.join(work, "LARGE.json"))
    rr_size = os.path.getsize(large)  # the file the JSON describes
    what = f"rrpack of rrdump --json ({json_size / MB:.0f} MB of JSON)"
    if not os.path.exists(floor):
        print(f"skipped: {what} against the bare parse ({floor} is not built)")
        runs, peaks = [], []
        for _ in range(rounds + 1):
            run, peak = run_measured([rrpack, "LARGE.json", "PACKED.RR"], work)
            runs.append(run)
            peaks.append(peak)
        report(Row(what, rr_size, statistics.median(runs[1:]), None, "(bare parse not built: skipped)", None, None,
                   max(peaks[1:]),
                   os.path.getsize(os.path.join(work, "PACKED.RR")), "RR file written", RRPACK_PEAK_TARGET))
    else:
        run, parse, ratio, peak = paired(rounds, lambda: run_measured([rrpack, "LARGE.json", "PACKED.RR"], work),
                                         lambda: run_timed([floor, "LARGE.json"], work))
        report(Row(what, rr_size, run, parse, "bare streaming parse", ratio, RRPACK_TARGET, peak,
                   os.path.getsize(os.path.join(work, "PACKED.RR")), "RR file written", RRPACK_PEAK_TARGET))
    os.unlink(os.path.join(work, "LARGE.json"))
    os.unlink(os.path.join(work, "PACKED.RR"))


LOOP_TARGET = 1.5
LOOP_PEAK_TARGET = 64 * 1024 * 1024
JQ_PEAK_TARGET = 16 * 1024 * 1024
# Renames a car that every train of make_large's file has; every line is read and written.
JQ_FILTER = 'if .name == "Boxcar 0" then .name = "Boxcar 00" else . end'
SED_SCRIPT = 's/"name":"Boxcar 0"/"name":"Boxcar 00"/'


class LoopRow(Row):
    """A stage of the JSON Lines loop, or the loop: its time and peak against targets of their own."""

    def __init__(self, what, size, run, peak=None, time_target=None, peak_target=None):
        super().__init__(what, size, run, time_target, "target" if time_target else "", None, None, peak, None, "",
                         None, peak_target)
        self.time_target = time_target

    def met(self):
        verdicts = [] if self.time_target is None else [self.run <= self.time_target]
        if self.absolute_peak_target is not None:
            verdicts.append(self.peak <= self.absolute_peak_target)
        if not verdicts:
            return ""
        return "met" if all(verdicts) else "NOT met"


def jsonl_rows(build, work, rounds, report):
    """The loop and its stages, interleaved round by round; a round's edit must change the file."""
    if shutil.which("jq") is None:
        print("skipped: the JSON Lines loop (jq is not installed)")
        return
    rrdump = os.path.join(build, "rrdump")
    rrpack = os.path.join(build, "rrpack")
    layout = os.path.join(work, "LAYOUT.RR")
    subprocess.run([os.path.join(build, "make_large"), layout], check=True, stdout=subprocess.DEVNULL)
    size = os.path.getsize(layout)
    stages = {
        "dump": lambda: run_measured([rrdump, "--jsonl", "LAYOUT.RR"], work, "LAYOUT.jsonl"),
        "jq": lambda: run_measured(["jq", "-c", JQ_FILTER, "LAYOUT.jsonl"], work, "EDITED.jsonl"),
        "pack": lambda: run_measured([rrpack, "--jsonl", "EDITED.jsonl", "PACKED.RR"], work),
        "sed": lambda: run_measured(["sed", SED_SCRIPT, "LAYOUT.jsonl"], work, "SEDDED.jsonl"),
        "pack sed": lambda: run_measured([rrpack, "--jsonl", "SEDDED.jsonl", "SEDDED.RR"], work),
    }
    pipes = {
        "jq": f"{rrdump} --jsonl LAYOUT.RR | jq -c '{JQ_FILTER}' | {rrpack} --jsonl - PIPED.RR",
        "sed": f"{rrdump} --jsonl LAYOUT.RR | sed '{SED_SCRIPT}' | {rrpack} --jsonl - PIPED.RR",
    }
    times = {name: [] for name in list(stages) + [f"loop {name}" for name in pipes]}
    peaks = {name: [] for name in stages}
    for _ in range(rounds + 1):
        for name, stage in stages.items():
            seconds_taken, peak = stage()
            times[name].append(seconds_taken)
            peaks[name].append(peak)
        for name, command in pipes.items():
            remove(work, "PIPED.RR")
            times[f"loop {name}"].append(shell(command, work))
            with open(os.path.join(work, "PIPED.RR"), "rb") as piped, open(os.path.join(work, "PACKED.RR"), "rb") as packed:
                if piped.read() != packed.read():
                    raise RuntimeError(f"the loop with {name} and its stages wrote different files")
    with open(layout, "rb") as before, open(os.path.join(work, "PACKED.RR"), "rb") as after:
        if before.read() == after.read():
            raise RuntimeError(f"{JQ_FILTER} changed nothing")

    def median(name):
        return statistics.median(times[name][1:])

    def peak(name):
        return max(peaks[name][1:])

    lines = os.path.getsize(os.path.join(work, "LAYOUT.jsonl"))
    report(LoopRow(f"rrdump --jsonl (output {lines / MB:.0f} MB)", size, median("dump"), peak("dump"), None,
                   LOOP_PEAK_TARGET))
    report(LoopRow("jq -c on the lines", size, median("jq"), peak("jq"), None, JQ_PEAK_TARGET))
    report(LoopRow("rrpack --jsonl", size, median("pack"), peak("pack"), None, LOOP_PEAK_TARGET))
    own = statistics.median(d + p for d, p in zip(times["dump"][1:], times["pack"][1:]))
    report(LoopRow("the loop's own stages: rrdump --jsonl + rrpack --jsonl", size, own, None, LOOP_TARGET))
    report(LoopRow("the loop through pipes: rrdump --jsonl, jq -c, rrpack --jsonl", size, median("loop jq")))
    report(LoopRow("sed on the lines", size, median("sed"), peak("sed")))
    report(LoopRow("the loop with sed: rrdump --jsonl, sed, rrpack --jsonl", size, median("loop sed")))
    for name in ("LAYOUT.RR", "LAYOUT.jsonl", "EDITED.jsonl", "SEDDED.jsonl", "PACKED.RR", "SEDDED.RR", "PIPED.RR"):
        remove(work, name)


# The layout heavy in figure points: make_large's point-heavy shape (2,040
# point lists of 16,383 points, 1,638 pieces, 10 trains of 10 cars).
POINT_VIEW_TARGETS = [("text", [], DUMP_TEXT_TARGET), ("--json", ["--json"], DUMP_JSON_TARGET),
                      ("--svg", ["--svg"], 3.0), ("--html", ["--html"], 3.0)]
# Rare eligible cars: (label, make_large shape, trains, cars per train).
RARE_SHAPES = [
    ("one eligible car among 8.19 million", "one-eligible", 4000, 2047),
    ("one eligible car among 2 million", "one-eligible", 2000, 1000),
    ("ten eligible cars among 8.19 million", "ten-eligible", 4000, 2047),
]
RARE_TARGET = 3.0


def point_heavy_rows(build, work, rounds, report):
    """carshufl, every view of rrdump and rrpack on the point-heavy layout."""
    for row in carshufl_row(build, work, "point-heavy layout", "point-heavy", 10, 10, rounds, REPLACE_TARGET,
                            PEAK_PER_FILE_TARGET, False):
        report(row)
    heavy = os.path.join(work, "HEAVY.RR")
    make_large(build, heavy, 10, 10, "point-heavy")
    rrdump = os.path.join(build, "rrdump")
    for view, args, target in POINT_VIEW_TARGETS:
        name = f"HEAVY{len(args)}{view.strip('-')}.out"
        run_timed([rrdump] + args + ["HEAVY.RR"], work, name)
        dump = into_new_file(work, f"NEW{name}", lambda: run_measured([rrdump] + args + ["HEAVY.RR"], work,
                                                                      f"NEW{name}"))
        run, copy, ratio, peak = paired(rounds, dump, copy_of(work, name))
        size = os.path.getsize(os.path.join(work, name))
        report(Row(f"rrdump {view}, point-heavy (output {size / MB:.0f} MB)", os.path.getsize(heavy), run, copy,
                   "cp of its output", ratio, target, peak, None, "", None, DUMP_PEAK_TARGET))
        remove(work, name)
        remove(work, f"NEW{name}")
    run_timed([rrdump, "--json", "HEAVY.RR"], work, "HEAVY.json")
    json_size = os.path.getsize(os.path.join(work, "HEAVY.json"))
    floor = os.path.join(build, "json_floor")
    rrpack = os.path.join(build, "rrpack")
    what = f"rrpack, point-heavy ({json_size / MB:.0f} MB of JSON)"
    pack = into_new_file(work, "PACKED.RR", lambda: run_measured([rrpack, "HEAVY.json", "PACKED.RR"], work))
    if os.path.exists(floor):
        run, parse, ratio, peak = paired(rounds, pack, lambda: run_timed([floor, "HEAVY.json"], work))
        report(Row(what, os.path.getsize(heavy), run, parse, "bare streaming parse", ratio, RRPACK_TARGET, peak,
                   os.path.getsize(os.path.join(work, "PACKED.RR")), "RR file written", RRPACK_PEAK_TARGET))
    else:
        print(f"skipped: {what} against the bare parse ({floor} is not built)")
    for name in ("HEAVY.RR", "HEAVY.json", "PACKED.RR"):
        remove(work, name)


def rare_eligible_rows(build, work, rounds, report):
    """carshufl where almost no car takes part: the picks' attempts against the durable replace."""
    for what, shape, trains, cars in RARE_SHAPES:
        for row in carshufl_row(build, work, what, shape, trains, cars, rounds, RARE_TARGET, PEAK_PER_FILE_TARGET,
                                False):
            report(row)


def machine():
    model = "unknown processor"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return f"{model}, {os.cpu_count()} processors, {platform.system()} {platform.release()}"


def seconds(value):
    if value is None:
        return ""
    return f"{value * 1000:.0f} ms" if value < 10 else f"{value:.1f} s"


def megabytes(value):
    return "" if value is None else f"{value / MB:.1f} MB"


def target_text(value, target):
    if value is None:
        return ""
    return f"{value:.2f}" + ("" if target is None else f" (<= {target:g})")


def peak_text(row):
    if row.peak is None:
        return "", ""
    if row.peak_base is not None:
        return megabytes(row.peak), target_text(row.peak / row.peak_base, row.peak_target) + f" x {row.peak_base_name}"
    if row.absolute_peak_target is not None:
        return megabytes(row.peak), f"<= {row.absolute_peak_target / 1024 / 1024:g} MiB"
    return megabytes(row.peak), ""


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("rounds", nargs="?", type=int, default=7)
    parser.add_argument("--only", default="carshufl,tmpfs,rrpack,rrdump,jsonl,points,rare",
                        help="which measures, of carshufl,tmpfs,rrpack,rrdump,jsonl,points,rare,web (web only when named)")
    parser.add_argument("--tmpfs", default="/dev/shm", help="a tmpfs folder for carshufl's run there")
    parser.add_argument("--web", help="the web preset's build folder (BUILD_DIR/../web when not given)")
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    only = set(options.only.split(","))
    if not os.path.exists("/usr/bin/time"):
        sys.exit("compare.py needs GNU time (/usr/bin/time, the Debian package time)")
    for tool in ("carshufl", "rrdump", "rrpack", "make_large"):
        if not os.path.exists(os.path.join(build, tool)):
            sys.exit(f"compare.py: {os.path.join(build, tool)} is not built (make_large needs Google Benchmark)")
    print(f"{machine()}; work folder on {filesystem_of(build)}")
    print(f"{options.rounds} rounds each after one not counted, interleaved; medians; ratio = median of the pairs")
    header = f"{'measure':<58} {'file MB':>8} {'run':>9} {'floor':>9} {'ratio':>14} {'peak MB':>8} {'peak':>18}"
    print(header)
    rows = []

    def report(row):
        rows.append(row)
        peak, peak_ratio = peak_text(row)
        print(f"{row.what:<58} {row.size / MB:8.1f} {seconds(row.run):>9} {seconds(row.floor):>9} "
              f"{target_text(row.ratio, row.target):>14} {peak:>8} {peak_ratio:>18} {row.met()}", flush=True)

    failures = []

    def section(name, measure):
        """One group of measures; a run that fails is told and the next group goes on."""
        if name not in only:
            return
        try:
            measure()
        except subprocess.CalledProcessError as failed:
            command = " ".join(str(part) for part in failed.cmd)
            failures.append(f"failed: {name}: {command} exited with {failed.returncode}; its rows are missing")
            print(failures[-1], flush=True)

    with tempfile.TemporaryDirectory(dir=build, prefix="bench-") as work:
        section("carshufl", lambda: carshufl_rows(build, work, options.rounds, report))
        section("tmpfs", lambda: tmpfs_rows(build, options.tmpfs, options.rounds, report))
        for name in ("LARGE.RR", "SHELL.RR", "NEW.RR"):
            if os.path.exists(os.path.join(work, name)):
                os.unlink(os.path.join(work, name))
        section("rrdump", lambda: rrdump_rows(build, work, options.rounds, report))
        section("rrpack", lambda: rrpack_rows(build, work, options.rounds, report))
        section("jsonl", lambda: jsonl_rows(build, work, options.rounds, report))
        section("points", lambda: point_heavy_rows(build, work, options.rounds, report))
        section("rare", lambda: rare_eligible_rows(build, work, options.rounds, report))
        web = os.path.abspath(options.web) if options.web else os.path.join(os.path.dirname(build), "web")
        section("web", lambda: web_rows(build, web, options.tmpfs, options.rounds, report))

    print()
    print(f"Measured on {machine()}, {options.rounds} rounds, medians:")
    print()
    print("| measure | file | run | floor | ratio (target) | peak memory | peak (target) | |")
    print("|---|---|---|---|---|---|---|---|")
    for row in rows:
        peak, peak_ratio = peak_text(row)
        floor = f"{seconds(row.floor)} {row.floor_name}".strip()
        print(f"| {row.what} | {megabytes(row.size)} | {seconds(row.run)} | {floor} | "
              f"{target_text(row.ratio, row.target)} | {peak} | {peak_ratio} | {row.met()} |")
    for failure in failures:
        print(failure)
    if failures:
        sys.exit(1)


if __name__ == "__main__":
    main()
