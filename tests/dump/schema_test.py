#!/usr/bin/env python3
"""The JSON Schemas of rrdump --json (schema/rrdump.schema.json) and of each
line of rrdump --jsonl (schema/rrdump-lines.schema.json) against the
descriptions they are made from and the dumps they describe, checked by an
independent validator (python3-jsonschema).

    schema_test.py MAKE_SCHEMA RRDUMP MAKE_CORPUS LAYOUT SOURCE_DIR

- The schemas in the source tree are what make_schema writes now, byte for byte.
- They are sound draft 2020-12 schemas.
- Every dump of every file the fixture writer's corpus holds that loads, of the
  sample, and of the realistic layout (LAYOUT, its hundreds of figures) is valid,
  and so is every line of its JSON Lines.
- Documents that rrpack refuses for their shape (a byte out of range, a key that
  is no field, a field left out, a payload its kind does not have) are not, nor
  are such lines.

Exit 77 (a skip) when jsonschema is missing.
"""
import copy
import json
import os
import subprocess
import sys
import tempfile

try:
    import jsonschema
except ImportError:
    print("python3-jsonschema is not installed: skipped")
    sys.exit(77)


def dump(rrdump, path):
    done = subprocess.run([rrdump, "--json", path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return json.loads(done.stdout) if done.returncode == 0 else None


def dump_lines(rrdump, path):
    done = subprocess.run([rrdump, "--jsonl", path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return [json.loads(line) for line in done.stdout.splitlines()] if done.returncode == 0 else None


def main():
    make_schema, rrdump, make_corpus, layout, source = sys.argv[1:6]
    failures = []
    committed = os.path.join(source, "schema", "rrdump.schema.json")
    committed_lines = os.path.join(source, "schema", "rrdump-lines.schema.json")
    with tempfile.TemporaryDirectory() as scratch:
        made = os.path.join(scratch, "made.json")
        made_lines = os.path.join(scratch, "made-lines.json")
        subprocess.run([make_schema, made, made_lines], check=True)
        for written, kept in ((made, committed), (made_lines, committed_lines)):
            if open(written, "rb").read() != open(kept, "rb").read():
                failures.append(f"schema/{os.path.basename(kept)} is not what make_schema writes: run "
                                f"'{make_schema} schema/rrdump.schema.json schema/rrdump-lines.schema.json'")
        schema = json.load(open(committed, encoding="utf-8"))
        jsonschema.Draft202012Validator.check_schema(schema)
        validator = jsonschema.Draft202012Validator(schema)
        line_schema = json.load(open(committed_lines, encoding="utf-8"))
        jsonschema.Draft202012Validator.check_schema(line_schema)
        line_validator = jsonschema.Draft202012Validator(line_schema)

        files = [os.path.join(source, "samples", "SAMPLE.RR")]
        corpus = os.path.join(scratch, "corpus")
        subprocess.run([make_corpus, corpus], check=True, stdout=subprocess.DEVNULL)
        for folder, _, names in os.walk(corpus):
            files += [os.path.join(folder, name) for name in sorted(names)]
        files.append(layout)

        valid = 0
        lines = 0
        documents = []
        for path in files:
            document = dump(rrdump, path)
            if document is None:
                continue
            errors = list(validator.iter_errors(document))
            if errors:
                failures.append(f"{path}: {errors[0].json_path}: {errors[0].message}")
            valid += 1
            documents.append(document)
            for line in dump_lines(rrdump, path) or []:
                if not line_validator.is_valid(line):
                    error = next(line_validator.iter_errors(line))
                    failures.append(f"{path}: line {line.get('path')}: {error.message}")
                    break
                lines += 1
        if valid < 20:
            failures.append(f"only {valid} files loaded: the corpus is not what it was")

        sample = dump(rrdump, files[0])
        refused = {
            "a byte out of range": lambda d: d["trains"][0]["cars"][0].update(kind=300),
            "a key that is no field": lambda d: d["pieces"][0].update(colour=1),
            "a field left out": lambda d: d["pieces"][0].pop("wordsA"),
            "the words as keys of their own": lambda d: d["pieces"][0].update({"wordsB[0]": 4}),
            "a payload its kind has not": lambda d: d["firstFigures"][2].update(text="x"),
            "a kind without its payload": lambda d: d["firstFigures"][1].pop("text"),
            "stored values of a train without cars": lambda d: d["trains"].append(
                {"storedWord1": 1, "storedByte": 1, "storedWord2": 1, "cars": []}),
            "a train with cars without its stored values": lambda d: d["trains"][0].pop("storedWord1"),
            "a character that is no byte": lambda d: d["trains"][0]["cars"][0].update(name="\u0100"),
            "a zero in a counted string": lambda d: d["trains"][0]["cars"][0].update(name="a\u0000b"),
            "three directory entries": lambda d: d["header"]["directory"].pop(),
        }
        for what, change in refused.items():
            document = copy.deepcopy(sample)
            change(document)
            if validator.is_valid(document):
                failures.append(f"a document with {what} passes the schema")

        sample_lines = {line["path"]: line for line in dump_lines(rrdump, files[0])}
        refused_lines = {
            "a byte out of range": (".trains[2].cars[1]", lambda l: l.update(kind=300)),
            "a key that is no field": (".pieces[0]", lambda l: l.update(colour=1)),
            "a field left out": (".trains[0].cars[0]", lambda l: l.pop("idWord2")),
            "a payload its kind has not": (".firstFigures[2]", lambda l: l.update(text="x")),
            "a train's cars on its line": (".trains[1]", lambda l: l.update(cars=[])),
            "some of a train's stored values": (".trains[0]", lambda l: l.pop("storedByte")),
            "a path of no record": (".trains[0].cars[0]", lambda l: l.update(path=".trains[0].cars[00]")),
            "a car's members under a piece's path": (".trains[0].cars[0]", lambda l: l.update(path=".pieces[9]")),
            "another member on the file's line": (".file", lambda l: l.update(trailer=[])),
            "no path": (".header", lambda l: l.pop("path")),
        }
        for what, (path, change) in refused_lines.items():
            line = copy.deepcopy(sample_lines[path])
            change(line)
            if line_validator.is_valid(line):
                failures.append(f"a line with {what} passes the schema")

    for failure in failures:
        print(failure, file=sys.stderr)
    print(f"{valid} dumps valid with their {lines} lines, {len(refused)} faulty documents and "
          f"{len(refused_lines)} faulty lines refused")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
