#!/usr/bin/env python3
"""What the Unix mode of a file becomes when the Windows build rewrites it
under Wine, which shows Windows programs a mode as an access control list:

    windows_modes_test.py SAMPLE.RR BIN_DIR EMULATOR...

BIN_DIR holds carshufl.exe, rrdump.exe and rrpack.exe; EMULATOR is the command
that runs a Windows program (tools/wine-env --prefix PREFIX).

A file whose mode a new file gets (0644, with the wineserver's usual umask
022) keeps it, with a backup and without, whichever tool writes it; a backup
is the old file itself, mode and all; a file that only its owner could read
(0600) is not made readable or writable by everyone, nor writable by its
group. Wine gives its group what it gives its owner and cannot keep 0600: the
manual says so.

Exit status 0 when every case holds, 1 otherwise, 77 (a skip) where the
wineserver makes new files with another mode than 0644.
"""
import os
import shutil
import stat
import subprocess
import sys
import tempfile


def main():
    sample, bin_dir, emulator = sys.argv[1], sys.argv[2], sys.argv[3:]
    prefix = emulator[emulator.index("--prefix") + 1] if "--prefix" in emulator else None
    tools = {name: os.path.join(bin_dir, name + ".exe") for name in ("carshufl", "rrdump", "rrpack")}
    failures = []

    with tempfile.TemporaryDirectory(prefix="windows-modes-") as scratch:
        # The programs run as the prefix's owner (nobody, where the tests run as
        # root): the folder and its files are theirs.
        owner = None
        if prefix and os.path.isdir(prefix) and os.getuid() == 0:
            info = os.stat(prefix)
            owner = (info.st_uid, info.st_gid)
        os.chmod(scratch, 0o777)

        def place(name, mode):
            path = os.path.join(scratch, name)
            shutil.copyfile(sample, path)
            if owner:
                os.chown(path, *owner)
            os.chmod(path, mode)
            return path

        def run(tool, *args):
            result = subprocess.run(emulator + [tools[tool], *args], cwd=scratch, capture_output=True, timeout=120)
            return result.returncode, result.stdout, result.stderr.decode(errors="replace")

        def mode(name):
            return stat.S_IMODE(os.stat(os.path.join(scratch, name)).st_mode)

        def clear():
            for name in os.listdir(scratch):
                os.remove(os.path.join(scratch, name))

        # The mode of a new file, which a file of that mode keeps.
        place("IN.RR", 0o644)
        status, dump, err = run("rrdump", "--json", "IN.RR")
        if status != 0:
            print(f"rrdump --json failed: {err}")
            return 1
        with open(os.path.join(scratch, "in.json"), "wb") as f:
            f.write(dump)
        if owner:
            os.chown(os.path.join(scratch, "in.json"), *owner)
        status, _, err = run("rrpack", "in.json", "NEW.RR")
        if status != 0:
            print(f"rrpack onto a new file failed: {err}")
            return 1
        if mode("NEW.RR") != 0o644:
            print(f"skipped: the wineserver makes new files with mode {mode('NEW.RR'):04o}, not 0644")
            return 77

        kept = lambda m: m == 0o644
        private = lambda m: m & 0o600 == 0o600 and m & 0o027 == 0
        cases = [
            # what, the file and its mode, the run, the file written, what its mode must be, the backup's
            ("in place", "F.RR", 0o644, ("carshufl", "--seed", "3", "F.RR"), "F.RR", kept, None),
            ("in place, -b", "F.RR", 0o644, ("carshufl", "-b", "--seed", "3", "F.RR"), "F.RR", kept, 0o644),
            ("-o", "OUT.RR", 0o644, ("carshufl", "--seed", "3", "-o", "OUT.RR", "IN.RR"), "OUT.RR", kept, None),
            ("-b -o", "OUT.RR", 0o644, ("carshufl", "-b", "--seed", "3", "-o", "OUT.RR", "IN.RR"), "OUT.RR", kept,
             0o644),
            ("rrpack", "OUT.RR", 0o644, ("rrpack", "in.json", "OUT.RR"), "OUT.RR", kept, None),
            ("rrpack -b", "OUT.RR", 0o644, ("rrpack", "-b", "in.json", "OUT.RR"), "OUT.RR", kept, 0o644),
            ("a private file", "F.RR", 0o600, ("carshufl", "--seed", "3", "F.RR"), "F.RR", private, None),
            ("a private file, -b", "F.RR", 0o600, ("carshufl", "-b", "--seed", "3", "F.RR"), "F.RR", private,
             0o600),
            ("a private OUT, rrpack", "OUT.RR", 0o600, ("rrpack", "in.json", "OUT.RR"), "OUT.RR", private, None),
        ]
        for what, name, before, command, written, holds, backup in cases:
            clear()
            place("IN.RR", 0o644)
            with open(os.path.join(scratch, "in.json"), "wb") as f:
                f.write(dump)
            if owner:
                os.chown(os.path.join(scratch, "in.json"), *owner)
            place(name, before)
            status, _, err = run(*command)
            if status != 0:
                failures.append(f"{what}: exit {status}: {err}")
                continue
            after = mode(written)
            if not holds(after):
                failures.append(f"{what}: mode {before:04o} became {after:04o}")
            if backup is not None:
                if not os.path.exists(os.path.join(scratch, written + "~")):
                    failures.append(f"{what}: no backup")
                elif mode(written + "~") != backup:
                    failures.append(f"{what}: the backup has mode {mode(written + '~'):04o}, not {backup:04o}")

    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
