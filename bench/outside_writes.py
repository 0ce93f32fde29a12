#!/usr/bin/env python3
"""Runs carshufl on the large benchmark file while another program, which takes
no lock, overwrites 1 to 16 bytes of it at a random moment of the run: by
pwrite, or with --mapped by a store through a shared mapping of the file whose
page it has written once before the run (so that the store changes neither
the modification nor the change time, and only the bytes can tell).

Every run must end in one of two ways:
  - exit 0 with the file equal to a seeded shuffle of either the file as it was
    or the file as the other program made it (bytes the run checked), or
  - exit 1 with the file exactly as the other program left it;
and leave no temporary file. Anything else is counted as a fault.

usage: bench/outside_writes.py BUILD_DIR [RUNS] [WORK_DIR] [--mapped]
"""
import mmap
import os
import random
import shutil
import subprocess
import sys
import tempfile
import threading
import time

SEED = "5"


def shuffled(carshufl, work, data):
    """The bytes a seeded run in place makes of data, or None if it fails."""
    path = os.path.join(work, "REF.RR")
    with open(path, "wb") as out:
        out.write(data)
    run = subprocess.run([carshufl, "--seed", SEED, "REF.RR"], cwd=work, capture_output=True)
    with open(path, "rb") as got:
        result = got.read()
    os.unlink(path)
    return result if run.returncode == 0 else None


def patched(data, offset, patch):
    changed = bytearray(data)
    changed[offset:offset + len(patch)] = patch
    return bytes(changed)


def pwrite_writer(target, offset, patch, delay):
    """The other program writing with pwrite, after delay."""
    def write():
        time.sleep(delay)
        fd = os.open(target, os.O_WRONLY)
        os.pwrite(fd, patch, offset)
        os.close(fd)
    return threading.Thread(target=write)


def mapped_writer(target, offset, patch, delay):
    """The other program storing through a shared mapping, after delay; the
    mapping is made and its pages written (with the bytes they hold) before
    the thread is returned, so before the run starts."""
    fd = os.open(target, os.O_RDWR)
    shared = mmap.mmap(fd, 0, mmap.MAP_SHARED, mmap.PROT_READ | mmap.PROT_WRITE)
    shared[offset:offset + len(patch)] = shared[offset:offset + len(patch)]

    def store():
        time.sleep(delay)
        shared[offset:offset + len(patch)] = patch
        shared.close()
        os.close(fd)
    return threading.Thread(target=store)


def main():
    args = [arg for arg in sys.argv[1:] if arg != "--mapped"]
    make_writer = mapped_writer if "--mapped" in sys.argv[1:] else pwrite_writer
    build = os.path.abspath(args[0])
    runs = int(args[1]) if len(args) > 1 else 100
    work = args[2] if len(args) > 2 else tempfile.mkdtemp(prefix="outside-writes-")
    carshufl = os.path.join(build, "carshufl")
    pristine = os.path.join(work, "PRISTINE")
    subprocess.run([os.path.join(build, "make_large"), pristine], check=True, stdout=subprocess.DEVNULL)
    with open(pristine, "rb") as f:
        original = bytes(f.read())
    expected_original = shuffled(carshufl, work, original)

    # How long a run takes, so that the writes fall anywhere in it.
    target = os.path.join(work, "A.RR")
    durations = []
    for _ in range(3):
        shutil.copyfile(pristine, target)
        start = time.monotonic()
        subprocess.run([carshufl, "--seed", SEED, "A.RR"], cwd=work, check=True, capture_output=True)
        durations.append(time.monotonic() - start)
    # Most runs take less than the slowest of these; a write after the run is
    # a write into the new file, which tells nothing.
    span = min(durations) * 0.8

    rng = random.Random(1)
    tally = {"saved, from the file as it was": 0, "saved, from the other program's version": 0,
             "saved, and the other program wrote into the new file afterwards": 0,
             "refused, file as the other program left it": 0, "fault": 0}
    messages = {}
    for n in range(runs):
        shutil.copyfile(pristine, target)
        size = rng.randint(1, 16)
        offset = rng.randrange(0, len(original) - size)
        patch = bytes(rng.randrange(256) for _ in range(size))
        delay = rng.uniform(0, span)
        changed = patched(original, offset, patch)
        writer = make_writer(target, offset, patch, delay)
        process = subprocess.Popen([carshufl, "--seed", SEED, "A.RR"], cwd=work, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        writer.start()
        out, err = process.communicate()
        writer.join()
        with open(target, "rb") as f:
            result = f.read()
        leftovers = [name for name in os.listdir(work) if name.startswith(".rrtmp-")]
        if process.returncode == 0 and result == expected_original:
            kind = "saved, from the file as it was"
        elif process.returncode == 0 and result == patched(expected_original, offset, patch):
            kind = "saved, and the other program wrote into the new file afterwards"
        elif process.returncode == 0 and result == shuffled(carshufl, work, changed):
            kind = "saved, from the other program's version"
        elif process.returncode == 1 and result == changed:
            kind = "refused, file as the other program left it"
            line = err.decode(errors="replace").strip()
            messages[line] = messages.get(line, 0) + 1
        else:
            kind = "fault"
            differ = sum(1 for a, b in zip(result, expected_original) if a != b)
            print(f"run {n}: exit {process.returncode}, {size} bytes at {offset} after {delay:.3f} s, "
                  f"{differ} bytes differ from the shuffle of the file as it was: "
                  f"{err.decode(errors='replace').strip()}")
        if leftovers:
            kind = "fault"
            print(f"run {n}: left {leftovers}")
            for name in leftovers:
                os.unlink(os.path.join(work, name))
        tally[kind] += 1

    how = "stores through a shared mapping" if make_writer is mapped_writer else "pwrite"
    print(f"{runs} runs on {len(original)} bytes, {how}, writes within {span:.3f} s of the start "
          f"(a run takes {min(durations):.3f} to {max(durations):.3f} s)")
    for kind, count in tally.items():
        print(f"  {count:4d}  {kind}")
    for line, count in sorted(messages.items(), key=lambda item: -item[1]):
        print(f"        {count:4d}  {line}")
    shutil.rmtree(work) if len(args) <= 2 else None
    return 1 if tally["fault"] else 0


if __name__ == "__main__":
    sys.exit(main())
