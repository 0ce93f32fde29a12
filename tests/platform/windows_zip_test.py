#!/usr/bin/env python3
"""Makes the Windows zip as `--target package` makes it and reads every text in
it as a Windows user would:

    windows_zip_test.py CPACK CPACK_CONFIG

- every file but the programs has CRLF line ends (Notepad shows LF-only text
  as one line), the licence too;
- the project's README.md, which speaks of the build and of Linux, is not in
  it; README.txt names every file that is;
- no text in it gives Linux-only advice (a command, a path, a signal, a call
  of POSIX systems), counts the project's tests, or breaks a word across two
  lines with a hyphen.

Exit status 0 when every text is so, 1 otherwise.
"""
import os
import re
import subprocess
import sys
import tempfile
import zipfile

# What a text for Windows users must not hold, and why.
LINUX_ONLY = [
    (r"~/", "a home folder in POSIX form"),
    (r"(?<![\w\\])/(dev|usr|tmp|etc|bin)/", "a POSIX path"),
    (r"\b(mv|cp|rm|chmod|ln|cat|sed|diff|gzip|mkfifo|sudo|flock|fsync|renameat2|O_TMPFILE|umask)\b",
     "a POSIX command or call"),
    (r"\bSIG[A-Z]{2,}\b", "a POSIX signal"),
    (r"\bFIFO", "a POSIX FIFO"),
    (r"\bman \w", "man, which Windows has not"),
    (r"\$\(", "a POSIX shell's command substitution"),
    (r"jq '", "a jq program in single quotes, which cmd does not take"),
    (r"\S\s+#\s", "a POSIX shell's comment after a command"),
    (r"C:\\carshufl\\", "a folder that the zip does not unpack to"),
    (r"\b\d+ tests\b", "a count of the project's tests"),
]


def text_problems(name, text):
    problems = []
    lines = text.split("\r\n")
    for number, line in enumerate(lines, 1):
        if "\n" in line or "\r" in line:
            problems.append(f"{name}:{number}: a line end that is not CRLF")
        for pattern, why in LINUX_ONLY:
            m = re.search(pattern, line)
            if m:
                problems.append(f"{name}:{number}: {why}: {m.group(0)!r} in {line.strip()!r}")
        # A word broken at the line's end by a hyphen (the rest begins the
        # next line): an identifier or a message could not be found or typed.
        if re.search(r"[A-Za-z]-$", line) and number < len(lines) and re.match(r"\s*[a-z]", lines[number]):
            problems.append(f"{name}:{number}: a word broken across lines: {line.strip()!r}")
    return problems


def main():
    cpack, config = sys.argv[1], sys.argv[2]
    problems = []
    with tempfile.TemporaryDirectory(prefix="windows-zip-") as scratch:
        made = subprocess.run([cpack, "--config", config, "-B", scratch], capture_output=True, text=True)
        if made.returncode != 0:
            print(f"cpack failed:\n{made.stdout}{made.stderr}")
            return 1
        zips = [f for f in os.listdir(scratch) if f.endswith(".zip")]
        if len(zips) != 1:
            print(f"cpack made {zips}, not one zip")
            return 1
        with zipfile.ZipFile(os.path.join(scratch, zips[0])) as archive:
            members = {}
            for info in archive.infolist():
                if not info.is_dir():
                    members[info.filename.split("/", 1)[1]] = archive.read(info)
    if "README.md" in members:
        problems.append("README.md is in the zip")
    readme = members.get("README.txt", b"").decode("utf-8")
    if not readme:
        problems.append("README.txt is missing")
    for name, data in sorted(members.items()):
        if name.endswith(".exe"):
            continue
        if not data.endswith(b"\r\n") or data.count(b"\n") != data.count(b"\r\n"):
            problems.append(f"{name}: not every line ends in CRLF")
        if name.endswith(".txt"):
            problems += text_problems(name, data.decode("utf-8"))
        if name.replace("/", "\\") not in readme and os.path.basename(name) not in readme:
            problems.append(f"{name} is in the zip, but README.txt does not name it")
    for problem in problems:
        print(problem)
    print(f"{len(members)} files read, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
