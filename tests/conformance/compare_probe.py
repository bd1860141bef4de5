#!/usr/bin/env python3
"""Runs the conformance probe natively against winsim and under Wine, and
compares the two outputs line by line against the table of known divergences.

    compare_probe.py --native winsim-probe --exe probe.exe --base PREFIX --table divergences.txt --out DIR

Each output line is "<case> <result>". A case whose results differ must have an
entry in the table with exactly these two results; an entry whose case no longer
differs fails too, so the table stays true. Table entries, separated by blank
lines ('#' starts a comment line):

    case     <case name>
    wine     <Wine's result>
    sim      <winsim's result>
    windows  sim | wine | neither | either | unknown   (the side Windows' documented or observed behaviour takes)
    why      <one line: the reason, and what was measured>
    pending  <where winsim is being fixed>   (required when windows is wine or neither)
"""

import argparse
import os
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wine"))
import wine_runner  # noqa: E402

FIELDS = ("case", "wine", "sim", "windows", "why", "pending")
SIDES = ("sim", "wine", "neither", "either", "unknown")


def parse_output(data, what):
    """Ordered (case, result) pairs of one probe output; CRLF or LF."""
    pairs = []
    for number, line in enumerate(data.decode("latin-1").replace("\r\n", "\n").split("\n"), 1):
        if not line:
            continue
        case, _, result = line.partition(" ")
        pairs.append((case, result))
    names = [case for case, _ in pairs]
    duplicates = sorted({name for name in names if names.count(name) > 1})
    if duplicates:
        raise SystemExit(f"FAIL: the {what} output repeats cases: {duplicates}")
    return pairs


def parse_table(path):
    entries = {}
    problems = []
    with open(path, encoding="latin-1") as handle:
        blocks = handle.read().replace("\r\n", "\n").split("\n\n")
    for block in blocks:
        entry = {}
        for line in block.split("\n"):
            if not line.strip() or line.startswith("#"):
                continue
            field, _, value = line.partition(" ")
            value = value.strip()
            if field not in FIELDS:
                problems.append(f"unknown field {field!r} in: {line!r}")
                continue
            if field in entry:
                problems.append(f"field {field!r} given twice for case {entry.get('case')}")
            entry[field] = value
        if not entry:
            continue
        name = entry.get("case", "?")
        for field in ("case", "wine", "sim", "windows", "why"):
            if field not in entry:
                problems.append(f"entry {name}: no {field!r}")
        if entry.get("windows") not in SIDES:
            problems.append(f"entry {name}: windows must be one of {', '.join(SIDES)}")
        if entry.get("windows") in ("wine", "neither") and "pending" not in entry:
            problems.append(f"entry {name}: Windows sides with Wine, so winsim is wrong: fix it, "
                            "or say where the fix is pending")
        if name in entries:
            problems.append(f"entry {name} is listed twice")
        entries[name] = entry
    return entries, problems


def run_wine(exe, base, out):
    work = os.path.abspath(out) + ".work"
    os.makedirs(work, exist_ok=True)
    prefix = wine_runner.Prefix(os.path.abspath(base), os.path.join(work, "prefix"))
    try:
        prefix.boot()
        result = prefix.wine([os.path.abspath(exe)], what="probe.exe")
    finally:
        prefix.shutdown()
        shutil.rmtree(work, ignore_errors=True)
    return result.stdout


def compare(native_pairs, wine_pairs, entries):
    failures = []
    native = dict(native_pairs)
    wine = dict(wine_pairs)
    if [case for case, _ in native_pairs] != [case for case, _ in wine_pairs]:
        only_native = [case for case, _ in native_pairs if case not in wine]
        only_wine = [case for case, _ in wine_pairs if case not in native]
        failures.append(f"the two runs have different cases: only winsim {only_native}, only Wine {only_wine}")
    agree = differ = 0
    for case, sim_result in native_pairs:
        if case not in wine:
            continue
        wine_result = wine[case]
        entry = entries.get(case)
        if sim_result == wine_result:
            agree += 1
            if entry:
                failures.append(f"{case}: listed as a divergence but both now say: {sim_result}\n"
                                "  drop its entry from the table")
            continue
        differ += 1
        if not entry:
            failures.append(f"{case}: unexplained difference\n  wine {wine_result}\n  sim  {sim_result}")
            continue
        for side, measured in (("wine", wine_result), ("sim", sim_result)):
            if entry.get(side) != measured:
                failures.append(f"{case}: the table's {side} line is out of date\n"
                                f"  table    {entry.get(side)}\n  measured {measured}")
    for case in entries:
        if case not in native and case not in wine:
            failures.append(f"{case}: listed in the table but the probe has no such case")
    return agree, differ, failures


def main():
    wine_runner.end_on_signals()
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--native", required=True, help="the probe built against winsim")
    parser.add_argument("--exe", required=True, help="the probe built with MinGW")
    parser.add_argument("--base", required=True, help="base Wine prefix, copied for the run")
    parser.add_argument("--table", required=True, help="divergences.txt")
    parser.add_argument("--out", required=True, help="directory for both outputs")
    options = parser.parse_args()

    entries, problems = parse_table(options.table)
    if problems:
        print("FAIL: the divergence table is malformed:\n  " + "\n  ".join(problems))
        return 1
    os.makedirs(options.out, exist_ok=True)
    native = subprocess.run([options.native], capture_output=True, timeout=120)
    if native.returncode != 0:
        print(f"FAIL: {options.native} exited with {native.returncode}:\n{native.stderr.decode('latin-1')}")
        return 1
    try:
        wine = run_wine(options.exe, options.base, options.out)
    except (wine_runner.ScenarioError, subprocess.TimeoutExpired, subprocess.CalledProcessError) as error:
        print(f"FAIL: could not run the probe under Wine: {error}")
        return 1
    for name, data in (("winsim.txt", native.stdout), ("wine.txt", wine)):
        with open(os.path.join(options.out, name), "wb") as handle:
            handle.write(data)

    native_pairs = parse_output(native.stdout, "winsim")
    wine_pairs = parse_output(wine, "Wine")
    agree, differ, failures = compare(native_pairs, wine_pairs, entries)
    for failure in failures:
        print("FAIL: " + failure + "\n")
    print(f"{len(native_pairs)} cases: {agree} agree, {differ} differ "
          f"({differ - sum(1 for f in failures if 'unexplained' in f)} explained in {options.table})")
    print(f"outputs: {options.out}/winsim.txt and {options.out}/wine.txt")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
