#!/usr/bin/env python3
"""The JSON Schema of rrdump --json (schema/rrdump.schema.json) against the
descriptions it is made from and the dumps it describes, checked by an
independent validator (python3-jsonschema).

    schema_test.py MAKE_SCHEMA RRDUMP MAKE_CORPUS LAYOUT SOURCE_DIR

- The schema in the source tree is what make_schema writes now, byte for byte.
- It is a sound draft 2020-12 schema.
- Every dump of every file the fixture writer's corpus holds that loads, of the
  sample, and of the realistic layout (LAYOUT, its hundreds of figures) is valid.
- Documents that rrpack refuses for their shape (a byte out of range, a key that
  is no field, a field left out, a payload its kind does not have) are not.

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


def main():
    make_schema, rrdump, make_corpus, layout, source = sys.argv[1:6]
    failures = []
    committed = os.path.join(source, "schema", "rrdump.schema.json")
    with tempfile.TemporaryDirectory() as scratch:
        made = os.path.join(scratch, "made.json")
        subprocess.run([make_schema, made], check=True)
        if open(made, "rb").read() != open(committed, "rb").read():
            failures.append("schema/rrdump.schema.json is not what make_schema writes: run "
                            f"'{make_schema} schema/rrdump.schema.json'")
        schema = json.load(open(committed, encoding="utf-8"))
        jsonschema.Draft202012Validator.check_schema(schema)
        validator = jsonschema.Draft202012Validator(schema)

        files = [os.path.join(source, "samples", "SAMPLE.RR")]
        corpus = os.path.join(scratch, "corpus")
        subprocess.run([make_corpus, corpus], check=True, stdout=subprocess.DEVNULL)
        for folder, _, names in os.walk(corpus):
            files += [os.path.join(folder, name) for name in sorted(names)]
        files.append(layout)

        valid = 0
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

    for failure in failures:
        print(failure, file=sys.stderr)
    print(f"{valid} dumps valid, {len(refused)} faulty documents refused")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
