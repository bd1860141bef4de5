#!/usr/bin/env python3
"""The undo bundle under Wine: a scenario's registry is seeded, Pellsweep64.exe
runs with -b C:\\bundle before the scenario's own arguments, and the bundle's
restore.cmd (its steps, newest first: regedit /s of its .reg files) must bring back every
key and value of the scenario's registry.reg exactly as it was before the run,
compared as sets of keys and typed values, as the simulator comparison does.

    bundle_restore.py SCENARIO --base PREFIX --exe Pellsweep64.exe --out DIR
"""

import os
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wine_runner  # noqa: E402
import wine_tests  # noqa: E402


def fixture_state(items, keys):
    return {item: wine_tests.registry_state(keys, *item) for item in items}


def run(options):
    failures = []
    scenario = os.path.abspath(options.scenario)
    reg = os.path.join(scenario, "registry.reg")
    items = wine_tests.fixture_items(reg)
    args = ["-b", "C:\\bundle"] + wine_runner.parse_args_file(os.path.join(scenario, "args.txt"))
    if os.path.exists(options.out):
        shutil.rmtree(options.out)
    work = os.path.join(os.path.abspath(options.out), "work")
    os.makedirs(work)
    prefix = wine_runner.Prefix(options.base, os.path.join(work, "prefix"))
    try:
        prefix.boot()
        wine_runner.import_registry(prefix, work, reg)
        before = fixture_state(items, wine_runner.parse_reg(wine_runner.export_machine(prefix, work)))

        result = subprocess.run([wine_runner.WINE, os.path.abspath(options.exe)] + args, env=prefix.env,
                                cwd=prefix.drive_c, stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=wine_runner.STEP_TIMEOUT)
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
        lines = []
        steps = os.path.join(bundle, "steps")
        for name in sorted(os.listdir(steps)) if os.path.isdir(steps) else []:
            with open(os.path.join(steps, name), "rb") as handle:
                lines += handle.read().decode("latin-1").split("\r\n")
        regedits = [line for line in lines if line.startswith("regedit /s ")]
        if not regedits:
            failures.append("no step of the bundle imports a .reg file")
        # The script itself, as an administrator would run it; only its regedit lines
        # can act here (the scenario has no files, and Wine has no PowerShell).
        restored = prefix.wine(["cmd", "/c", "C:\\bundle\\restore.cmd"], check=False, what="restore.cmd")
        with open(os.path.join(options.out, "restore-output.txt"), "wb") as handle:
            handle.write(restored.stdout + restored.stderr)
        after = fixture_state(items, wine_runner.parse_reg(wine_runner.export_machine(prefix, work)))
        for key, value in items:
            if after[(key, value)] != before[(key, value)]:
                what = key if value is None else f"{key} value {value or '(default)'}"
                failures.append(f"not restored: {what}: before {before[(key, value)]}, "
                                f"after the run {removed[(key, value)]}, after restore.cmd {after[(key, value)]}")
        print(f"{len(gone)} of {len(items)} keys and values removed by the run, "
              f"{len(regedits)} .reg files imported by restore.cmd")
    finally:
        prefix.shutdown()
        if not options.keep_prefix:
            shutil.rmtree(work, ignore_errors=True)
    return failures


def main():
    return wine_runner.check_main(__doc__, run, "scenario", ["--exe"])


if __name__ == "__main__":
    sys.exit(main())
