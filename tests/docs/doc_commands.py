#!/usr/bin/env python3
"""Runs every command that a document shows, as written, and compares what it
prints with what the document shows.

    doc_commands.py --bin BUILD_DIR --source SOURCE_DIR DOCUMENT...

A document is Markdown (README.md, docs/*.md) or a man page (man/*.1).

- In Markdown, a fenced block marked `sh` is a script: every command of it
  must succeed (it runs with `set -e`). A block marked `console` is a session:
  each line that starts
  with "$ " is a command (a line ending in "\\" goes on on the next), and the
  lines up to the next command are what it prints, standard output and error
  together; a line "..." there stands for any number of lines, and a last
  line "[exit N]" for the status it ends with (0 when there is none). An HTML
  comment "<!-- not run: REASON -->" just before a block leaves it out, with
  its reason; REASON must say why.
- In a man page, each .nf/.fi block of EXAMPLES is a script.

Every document runs in a scratch copy of the source folder of its own (the
checkout itself is never touched), with the built tools first on the PATH and
also at build/dev/, HOME and TMPDIR inside the scratch folder, and its blocks
in order in one shell's state: the folder a block ends in and the variables
it exports carry over to the next, but each level-2 section (## ) of a Markdown
document starts again in the checkout. A man page's examples start in a folder
holding a copy of the bundled sample, SAMPLE.RR.

Afterwards no file may have appeared in the scratch copy of the source folder
outside build/, home/ and tmp/: an example leaves nothing in a checkout.

Exit status 0 when every block did what its document says, 1 otherwise.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

NOT_RUN = re.compile(r"<!--\s*not run:\s*(\S.*?)\s*-->")
FENCE = re.compile(r"^(`{3,})\s*([A-Za-z]*)\s*$")
STATE = ".doc-commands-state"
# Long enough for a build of the large benchmark file; short enough to end a hang.
TIMEOUT = 600


class Block:
    def __init__(self, document, line, kind, text, section=0):
        self.document = document
        self.line = line
        self.kind = kind  # "sh" or "console"
        self.text = text
        self.section = section  # which level-2 section of the document holds it

    def where(self):
        return f"{self.document}:{self.line}"


def markdown_blocks(path):
    blocks, skipped = [], []
    lines = open(path, encoding="utf-8").read().split("\n")
    i = 0
    section = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            if lines[i].startswith("## "):
                section += 1
            i += 1
            continue
        fence, kind = m.group(1), m.group(2)
        start = i + 1
        j = start
        while j < len(lines) and lines[j].strip() != fence:
            j += 1
        text = "\n".join(lines[start:j])
        previous = next((lines[k] for k in range(i - 1, -1, -1) if lines[k].strip()), "")
        reason = NOT_RUN.search(previous)
        if kind in ("sh", "console"):
            block = Block(path, start, kind, text, section)
            if reason:
                skipped.append((block, reason.group(1)))
            else:
                blocks.append(block)
        i = j + 1
    return blocks, skipped


ROFF_ESCAPES = [("\\-", "-"), ("\\(aq", "'"), ("\\(ti", "~"), ("\\(dq", '"'), ("\\e", "\\"), ("\\&", ""),
                ("\\(ga", "`"), ("\\(ha", "^")]


def unroff(line):
    for escape, char in ROFF_ESCAPES:
        line = line.replace(escape, char)
    return line


def posix_lines(lines):
    """The lines of a man page as the POSIX rendering has them (register W
    0): a request under `.ie \\nW`, `.if \\nW` or in its `\\{ ... \\}` block is
    the Windows text and is left out, and `.el` or `.if !\\nW` text is kept."""
    out = []
    skipping = 0  # depth of the Windows block being left out
    keeping = 0   # depth of the POSIX block being kept
    for number, line in enumerate(lines, 1):
        if skipping:
            skipping += line.count("\\{") - line.count("\\}")
            continue
        if line.startswith((".ie \\nW", ".if \\nW")):
            skipping = max(0, line.count("\\{") - line.count("\\}"))
            continue
        m = re.match(r"\.(?:el|if !\\nW) ?(.*)$", line)
        if m:
            rest = m.group(1)
            keeping += rest.count("\\{") - rest.count("\\}")
            rest = rest.replace("\\{", "").replace("\\}", "").strip()
            if rest and rest != "\\":
                out.append((number, rest))
            continue
        if line.startswith(".\\}"):
            keeping = max(0, keeping - 1)
            continue
        out.append((number, line))
    return out


def man_blocks(path):
    blocks = []
    lines = posix_lines(open(path, encoding="utf-8").read().split("\n"))
    in_examples = False
    block_start = None
    body = []
    for number, line in lines:
        if line.startswith(".SH"):
            in_examples = line.split(None, 1)[1:] == ["EXAMPLES"]
            continue
        if not in_examples:
            continue
        if line.startswith(".nf"):
            block_start, body = number + 1, []
        elif line.startswith(".fi") and block_start is not None:
            blocks.append(Block(path, block_start, "sh", "\n".join(body)))
            block_start = None
        elif block_start is not None and not line.startswith("."):
            body.append(unroff(line))
    return blocks, []


def console_steps(block):
    """The commands of a console block with what each prints and its status."""
    steps = []
    lines = block.text.split("\n")
    i = 0
    while i < len(lines):
        line = lines[i]
        if not line.startswith("$ "):
            raise ValueError(f"{block.where()}: output before any command: {line!r}")
        command = [line[2:]]
        while command[-1].endswith("\\") and i + 1 < len(lines):
            i += 1
            command.append(lines[i])
        i += 1
        expected = []
        while i < len(lines) and not lines[i].startswith("$ "):
            expected.append(lines[i])
            i += 1
        status = 0
        if expected and re.fullmatch(r"\[exit \d+\]", expected[-1]):
            status = int(expected[-1][6:-1])
            expected.pop()
        steps.append(("\n".join(command), expected, status))
    return steps


def matches(expected, actual):
    """Whether the lines actual fit expected, where "..." is any lines."""
    if not expected:
        return not actual
    if expected[0] == "...":
        return any(matches(expected[1:], actual[k:]) for k in range(len(actual) + 1))
    return bool(actual) and actual[0] == expected[0] and matches(expected[1:], actual[1:])


class Shell:
    """Runs commands one after another as one shell would: each starts where
    the last ended, with the variables it exported."""

    def __init__(self, start, env):
        self.env = env
        self.state = os.path.join(env["TMPDIR"], STATE)
        with open(self.state, "w", encoding="utf-8") as f:
            f.write(f"cd {shquote(start)}\n")

    def go_to(self, folder):
        with open(self.state, "a", encoding="utf-8") as f:
            f.write(f"cd {shquote(folder)}\n")

    def run(self, command, stop_at_failure=False):
        # A script stops at its first failing command, as a reader would.
        body = f"set -e\n{command}\nset +e" if stop_at_failure else command
        script = (f". {shquote(self.state)}\n"
                  f"{body}\n"
                  "status=$?\n"
                  f"{{ export -p; printf 'cd %q\\n' \"$PWD\"; }} > {shquote(self.state)}\n"
                  "exit $status\n")
        done = subprocess.run(["bash", "-o", "pipefail", "-c", script], env=self.env, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=TIMEOUT)
        return done.returncode, done.stdout.decode("utf-8", "replace")


def shquote(text):
    return "'" + text.replace("'", "'\\''") + "'"


def files_of(root):
    found = set()
    for folder, dirs, names in os.walk(root):
        rel = os.path.relpath(folder, root)
        if rel == ".":
            dirs[:] = [d for d in dirs if d not in ("build", "home", "tmp", ".git")]
        for name in names:
            found.add(os.path.normpath(os.path.join(rel, name)))
    return found


def run_document(path, source, bindir):
    failures = []
    if path.endswith(".1"):
        blocks, skipped = man_blocks(path)
    else:
        blocks, skipped = markdown_blocks(path)
    for block, reason in skipped:
        print(f"{block.where()}: not run: {reason}")
    if not blocks:
        return failures

    with tempfile.TemporaryDirectory(prefix="doc-commands-") as scratch:
        checkout = os.path.join(scratch, "checkout")
        shutil.copytree(source, checkout, symlinks=True,
                        ignore=shutil.ignore_patterns(".git", "build"))
        os.makedirs(os.path.join(checkout, "build"))
        os.symlink(bindir, os.path.join(checkout, "build", "dev"))
        for extra in ("home", "tmp"):
            os.makedirs(os.path.join(checkout, extra))
        env = dict(os.environ)
        env.update(PATH=bindir + os.pathsep + env.get("PATH", "/usr/bin:/bin"), HOME=os.path.join(checkout, "home"),
                   TMPDIR=os.path.join(checkout, "tmp"), LC_ALL="C.UTF-8", PAGER="cat", MANPAGER="cat")
        start = checkout
        if path.endswith(".1"):
            start = os.path.join(checkout, "tmp", "examples")
            os.makedirs(start)
            shutil.copyfile(os.path.join(source, "samples", "SAMPLE.RR"), os.path.join(start, "SAMPLE.RR"))
        before = files_of(checkout)
        shell = Shell(start, env)

        section = 0
        for block in blocks:
            if block.section != section:
                shell.go_to(start)
                section = block.section
            if block.kind == "sh":
                status, output = shell.run(block.text, stop_at_failure=True)
                if status != 0:
                    failures.append(f"{block.where()}: the block ended with status {status}:\n{block.text}\n"
                                    f"--- it printed:\n{output}")
                continue
            try:
                steps = console_steps(block)
            except ValueError as e:
                failures.append(str(e))
                continue
            for command, expected, want in steps:
                status, output = shell.run(command)
                actual = output.split("\n")
                if actual and actual[-1] == "":
                    actual.pop()
                if status != want or not matches(expected, actual):
                    failures.append(f"{block.where()}: $ {command}\n--- the document shows (exit {want}):\n"
                                    + "\n".join(expected) + f"\n--- it printed (exit {status}):\n" + "\n".join(actual))

        litter = sorted(files_of(checkout) - before)
        if litter:
            failures.append(f"{path}: its commands left files in the checkout: " + ", ".join(litter[:20]))
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bin", required=True, help="the folder holding the built carshufl, rrdump and rrpack")
    parser.add_argument("--source", required=True, help="the source folder")
    parser.add_argument("documents", nargs="+")
    args = parser.parse_args()
    failures = []
    for document in args.documents:
        failures += run_document(os.path.join(args.source, document), os.path.abspath(args.source),
                                 os.path.abspath(args.bin))
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
