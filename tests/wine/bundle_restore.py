#!/usr/bin/env python3
"""The undo bundle under Wine: a scenario's registry is seeded, with files of
hostile names (code page, %, &, ^) in the agent layer's install directory;
Pellsweep64.exe runs with -b C:\\bundle before the scenario's own arguments, and
the bundle's restore.cmd (the journal, newest first) must bring back every key and
value of the scenario's registry.reg exactly as it was before the run, compared
as sets of keys and typed values, as the simulator comparison does, and every
file by name and content. Then a second run with the same bundle directory must
change nothing, and a preview with -b a new directory must write nothing.

    bundle_restore.py SCENARIO --base PREFIX --exe Pellsweep64.exe --out DIR
"""

import os
import shutil
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wine_runner  # noqa: E402
import wine_tests  # noqa: E402


def fixture_state(items, keys):
    return {item: wine_tests.registry_state(keys, *item) for item in items}


# Names the restore must spell right: beyond ASCII in both code pages, and what cmd expands or treats as an operator.
HOSTILE_FILES = ["caf\u00e9.txt", "\u00dcn\u00efc\u00f6d\u00e9.TXT", "100%.txt", "%PATH%.txt", "a&b^c!d.txt",
                 "(x) 'q'.txt"]


def tree(root):
    """Every file below root, with its content; every directory."""
    found = {}
    for directory, subdirectories, files in os.walk(root):
        for name in subdirectories:
            found[os.path.relpath(os.path.join(directory, name), root) + "/"] = None
        for name in files:
            with open(os.path.join(directory, name), "rb") as handle:
                found[os.path.relpath(os.path.join(directory, name), root)] = handle.read()
    return found


def run(options):
    failures = []
    scenario = os.path.abspath(options.scenario)
    reg = os.path.join(scenario, "registry.reg")
    items = wine_tests.fixture_items(reg)
    args = ["-b", "C:\\bundle"] + wine_runner.parse_args_file(os.path.join(scenario, "args.txt"))
    work, prefix = wine_runner.fresh_prefix(options.base, options.out)
    try:
        prefix.boot()
        wine_runner.import_registry(prefix, work, reg)
        install = os.path.join(prefix.drive_c, "Program Files", "XQS")
        os.makedirs(os.path.join(install, "Bin"), exist_ok=True)
        for number, name in enumerate(HOSTILE_FILES):
            with open(os.path.join(install, "Bin", name), "wb") as handle:
                handle.write(f"file {number}\r\n".encode())
        files_before = tree(install)
        before = fixture_state(items, wine_runner.parse_reg(wine_runner.export_machine(prefix, work)))

        result = prefix.wine([os.path.abspath(options.exe)] + args, check=False, what="the program")
        with open(os.path.join(options.out, "console.txt"), "wb") as handle:
            handle.write(result.stdout)
        if result.returncode != 0:
            failures.append(f"the run exited {result.returncode}")
        removed = fixture_state(items, wine_runner.parse_reg(wine_runner.export_machine(prefix, work)))
        gone = [item for item in items if removed[item] != before[item]]
        if not gone:
            failures.append("the run changed nothing of the scenario's registry: nothing to restore")

        bundle = os.path.join(prefix.drive_c, "bundle")
        script = os.path.join(bundle, "restore.cmd")
        if not os.path.isfile(script):
            failures.append("the run wrote no restore.cmd")
            return failures
        shutil.copytree(bundle, os.path.join(options.out, "bundle"))
        with open(os.path.join(bundle, "journal.txt"), "rb") as handle:
            records = handle.read().decode("utf-16").split("\r\n")
        regedits = [line for line in records if line[:2] in ("r|", "w|")]
        if not regedits:
            failures.append("no record of the bundle's journal names a .reg file")
        # The script itself, as an administrator would run it: the bundle's copy of the
        # program puts back the journal's keys and values (Wine has no PowerShell for
        # the steps of owners and DACLs).
        wine_runner.run_restore(prefix, options.out)
        after = fixture_state(items, wine_runner.parse_reg(wine_runner.export_machine(prefix, work)))
        for key, value in items:
            if after[(key, value)] != before[(key, value)]:
                what = key if value is None else f"{key} value {value or '(default)'}"
                failures.append(f"not restored: {what}: before {before[(key, value)]}, "
                                f"after the run {removed[(key, value)]}, after restore.cmd {after[(key, value)]}")
        files_after = tree(install) if os.path.isdir(install) else {}
        if files_after != files_before:
            failures.append(f"files not restored: missing {sorted(set(files_before) - set(files_after))}, "
                            f"unexpected {sorted(set(files_after) - set(files_before))}, "
                            f"other content {sorted(k for k in files_before if k in files_after and files_before[k] != files_after[k])}")

        # The same bundle directory again: refused before any change.
        bundle_before = tree(bundle)
        again = prefix.wine([os.path.abspath(options.exe)] + args, check=False, what="the program")
        if b"Unable to use C:\\bundle as the undo bundle" not in again.stdout:
            failures.append("a second -b on the same directory was not refused")
        if tree(bundle) != bundle_before or tree(install) != files_before:
            failures.append("a second -b on the same directory changed the bundle or the files")
        if fixture_state(items, wine_runner.parse_reg(wine_runner.export_machine(prefix, work))) != after:
            failures.append("a second -b on the same directory changed the registry")

        # A preview with a bundle: nothing made, nothing written.
        preview = prefix.wine([os.path.abspath(options.exe), "-n", "-b", "C:\\fresh"] + args[2:], check=False,
                              what="the program")
        if b"The undo bundle C:\\fresh would hold:" not in preview.stdout:
            failures.append("the preview does not say what the bundle would hold")
        if os.path.exists(os.path.join(prefix.drive_c, "fresh")) or tree(install) != files_before:
            failures.append("a preview with -b wrote to the disk")
        if fixture_state(items, wine_runner.parse_reg(wine_runner.export_machine(prefix, work))) != after:
            failures.append("a preview with -b changed the registry")
        print(f"{len(gone)} of {len(items)} keys and values removed by the run, "
              f"{len(regedits)} .reg files of the journal put back by restore.cmd")
    finally:
        prefix.shutdown()
        if not options.keep_prefix:
            shutil.rmtree(work, ignore_errors=True)
    return failures


def main():
    return wine_runner.check_main(__doc__, run, "scenario", ["--exe"])


if __name__ == "__main__":
    sys.exit(main())
