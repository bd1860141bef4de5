#!/usr/bin/env python3
"""README's startup script under Wine's cmd, with the real Pellsweep64.exe: the batch
block of README.md is run in a prefix as Group Policy would run it at each boot, with
the share on C:\\share. The machine is seeded from a scenario with a file in use.

- A rollout: the first boot's cleanup ends with 3010; the prefix restarts (every process
  ends, wineboot -r carries out PendingFileRenameOperations); the second boot runs the
  cleanup once more and a preview that finds nothing left; a third boot changes nothing.
- The same again from the start (the machine seeded again, ROUND raised as README
  says): a second rollout, and every bundle of the first one is kept as it was.
- The build the script picks: Pellsweep64.exe on 64-bit Windows, also from a 32-bit cmd,
  Pellsweep.exe otherwise (the share holds the 64-bit program under both names, as only
  64-bit programs run here).

    readme_batch.py README.md --base PREFIX --exe Pellsweep64.exe --locker locker.exe
                    --scenario tests/scenarios/cleanup --out DIR
"""

import os
import shutil
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wine_runner  # noqa: E402

README_SHARE = "set SHARE=\\\\fileserver\\pellsweep"
README_ROUND = "set ROUND=1"
WORK = "C:\\windows\\Temp\\pellsweep"
LOCKED = "C:\\Program Files\\XQS\\Data\\Busy.db"
# What the scenario's cleanup removes, and what it must leave.
GONE = ["C:\\LOGS", "C:\\Program Files\\XQS", "C:\\Program Files\\Pelliton", "C:\\Program Files\\Brenmoor\\Deskreach",
        "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Pelliton"]
KEPT = ["C:\\Program Files\\XQS2\\Keep.txt", "C:\\Program Files\\Brenmoor\\Keep\\Keep.txt"]


def readme_batch(readme):
    lines, inside = [], False
    with open(readme, encoding="utf-8") as handle:
        for line in handle.read().splitlines():
            if line == "```bat":
                inside = True
            elif inside and line == "```":
                break
            elif inside:
                lines.append(line)
    for wanted in (README_SHARE, README_ROUND):
        if wanted not in lines:
            raise wine_runner.ScenarioError(f"README's batch file has no line {wanted!r}")
    return ["set SHARE=C:\\share" if line == README_SHARE else line for line in lines]


def write_dos(path, lines):
    with open(path, "w", newline="\r\n", encoding="ascii") as handle:
        for line in lines:
            handle.write(line + "\n")


def read_dos(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding="latin-1") as handle:
        return [line.rstrip() for line in handle.read().splitlines()]


class Machine:
    """The prefix, its share and the startup script's work folder."""

    def __init__(self, prefix, work, options):
        self.prefix = prefix
        self.work = work
        self.options = options
        self.seedings = 0
        self.boots = 0

    def unix(self, dos):
        return wine_runner.resolve(self.prefix.drive_c, dos)[0]

    def reset(self, exe_names):
        """An empty share holding the program under the given names, and no work folder."""
        drive_c = self.prefix.drive_c
        for path in ("share", WORK):
            shutil.rmtree(self.unix(path) if "\\" in path else os.path.join(drive_c, path), ignore_errors=True)
        for path in ("share/logs", "share/results"):
            os.makedirs(os.path.join(drive_c, path))
        for name in exe_names:
            shutil.copyfile(self.options.exe, os.path.join(drive_c, "share", name))

    def seed(self):
        """The scenario's registry and files, its locked file held open by locker.exe."""
        self.seedings += 1
        work = os.path.join(self.work, f"seed-{self.seedings}")
        os.makedirs(work)
        scenario = self.options.scenario
        entries, _, _ = wine_runner.parse_files(os.path.join(scenario, "files.txt"))
        wine_runner.import_registry(self.prefix, work, os.path.join(scenario, "registry.reg"))
        wine_runner.seed_files(self.prefix, work, entries)
        wine_runner.lock_files(self.prefix, work, self.options.locker, entries)

    def write_script(self, script, variables):
        # The boot: the architecture as the system gives it, then the script as Group Policy starts it.
        drive_c = self.prefix.drive_c
        write_dos(os.path.join(drive_c, "startup.bat"), script)
        boot = ["@echo off"] + [f"set {name}={variables.get(name, '')}"
                                for name in ("PROCESSOR_ARCHITECTURE", "PROCESSOR_ARCHITEW6432")]
        write_dos(os.path.join(drive_c, "boot.bat"), boot + ["call C:\\startup.bat"])

    def boot(self):
        self.boots += 1
        result = self.prefix.wine(["cmd", "/c", "C:\\boot.bat"], check=False, what="the startup script")
        with open(os.path.join(self.options.out, f"boot-{self.boots}.txt"), "wb") as handle:
            handle.write(result.stdout + result.stderr)

    def results(self):
        """What the script wrote to results\\<server>.txt: (run folder, outcome) per line."""
        files = os.listdir(os.path.join(self.prefix.drive_c, "share", "results"))
        if not files:
            return []
        if len(files) != 1:
            return [("", f"{len(files)} result files")]
        lines = read_dos(os.path.join(self.prefix.drive_c, "share", "results", files[0]))
        return [tuple(line.split(" ", 1)) if " " in line else (line, "") for line in lines]

    def runs(self):
        """The run folders in the work folder: {name: {relative path: size}} of what each holds."""
        work = self.unix(WORK)
        found = {}
        for name in sorted(os.listdir(work)) if os.path.isdir(work) else []:
            root = os.path.join(work, name)
            if not os.path.isdir(root):
                continue
            files = {}
            for directory, _, names in os.walk(root):
                for file in names:
                    path = os.path.join(directory, file)
                    files[os.path.relpath(path, root)] = os.path.getsize(path)
            found[name] = files
        return found

    def keep_results(self, name):
        """The results and the run folders' files, kept in the output for a look."""
        with open(os.path.join(self.options.out, f"{name}.txt"), "w") as handle:
            handle.writelines(f"{run} {outcome}\n" for run, outcome in self.results())
            for run, files in self.runs().items():
                handle.writelines(f"{run}\\{path} {size}\n" for path, size in sorted(files.items()))

    def pending(self):
        return wine_runner.export_pending(self.prefix, self.work).splitlines()


def check_rollout(machine, round_label, earlier_runs):
    """One rollout from its first boot: 3010, the restart, the cleanup once more and a clean
    preview, a boot that changes nothing. earlier_runs: the run folders of earlier rollouts,
    which must stay as they were. Returns the failures and the run folders afterwards."""
    failures = []
    before = machine.results()

    def fail(text):
        failures.append(f"{round_label}: {text}")

    def new_results():
        return [outcome for _, outcome in machine.results()[len(before):]]

    machine.boot()
    if new_results() != ["cleanup exit 3010"]:
        fail(f"first boot: results {new_results()}, wanted the cleanup's 3010 alone")
    runs = machine.runs()
    first = [name for name in runs if name not in earlier_runs]
    if len(first) != 1:
        fail(f"first boot: run folders {sorted(runs)}, wanted one new beside {sorted(earlier_runs)}")
    if not any(LOCKED.upper() in line.upper() for line in machine.pending()):
        fail(f"first boot: {LOCKED} is not scheduled for the restart: {machine.pending()}")

    machine.prefix.restart()
    if os.path.exists(machine.unix(LOCKED)):
        fail(f"the restart did not delete {LOCKED}")
    if machine.pending():
        fail(f"PendingFileRenameOperations after the restart: {machine.pending()}")

    machine.boot()
    if new_results() != ["cleanup exit 3010", "cleanup exit 0", "preview: nothing left"]:
        fail(f"second boot: results {new_results()}, wanted the cleanup once more and a clean preview")
    runs = machine.runs()
    mine = [name for name in runs if name not in earlier_runs]
    if len(mine) != 2:
        fail(f"second boot: this rollout's run folders {mine}, wanted two")
    for name in mine:
        for wanted in ("undo\\restore.cmd", "undo\\manifest.txt", "pellsweep.log", "report.jsonl", "console.txt"):
            if wanted.replace("\\", os.sep) not in runs[name]:
                fail(f"run folder {name} has no {wanted}")
    for name in mine[-1:]:
        if "plan.txt" not in runs[name]:
            fail(f"run folder {name} has no plan.txt: the preview did not run there")
    # The first run's bundle holds what it removed; the log and report reached the share.
    if not any(path.startswith("undo" + os.sep + "files") for path in runs.get(first[0] if first else "", {})):
        fail(f"the first run's bundle holds no file: {sorted(runs.get(first[0] if first else '', {}))}")
    shared = os.listdir(os.path.join(machine.prefix.drive_c, "share", "logs"))
    for name in mine:
        for suffix in (".log", ".jsonl"):
            if not any(file.endswith(f"-{name}{suffix}") for file in shared):
                fail(f"the share has no {suffix} of run {name}: {sorted(shared)}")
    for dos in GONE:
        if os.path.lexists(machine.unix(dos)):
            fail(f"{dos} is still there after the second boot")
    for dos in KEPT:
        if not os.path.exists(machine.unix(dos)):
            fail(f"{dos} was removed")

    settled_results, settled_runs = machine.results(), machine.runs()
    machine.boot()
    if machine.results() != settled_results or machine.runs() != settled_runs:
        fail("the third boot changed the results or the run folders")
    for name, files in earlier_runs.items():
        if settled_runs.get(name) != files:
            fail(f"the earlier run folder {name} changed")
    return failures, settled_runs


def check_architecture(machine, script, label, variables, wanted):
    """On the clean machine, one boot picks the wanted build, runs it and finds nothing left."""
    machine.reset(["Pellsweep.exe", "Pellsweep64.exe"])
    machine.write_script(script, variables)
    machine.boot()
    failures = []
    copied = sorted(name for name in os.listdir(machine.unix(WORK)) if name.lower().endswith(".exe"))
    if copied != [wanted]:
        failures.append(f"{label}: copied {copied}, wanted {wanted}")
    outcomes = [outcome for _, outcome in machine.results()]
    if outcomes != ["cleanup exit 0", "preview: nothing left"]:
        failures.append(f"{label}: results {outcomes} on a clean machine")
    return failures


def run(options):
    failures = []
    for name in ("out", "exe", "locker", "scenario"):
        setattr(options, name, os.path.abspath(getattr(options, name)))
    if os.path.exists(options.out):
        shutil.rmtree(options.out)
    work = os.path.join(options.out, "work")
    os.makedirs(work)
    script = readme_batch(options.readme)
    prefix = wine_runner.Prefix(options.base, os.path.join(work, "prefix"))
    try:
        prefix.boot()
        machine = Machine(prefix, work, options)
        machine.reset(["Pellsweep.exe", "Pellsweep64.exe"])
        machine.write_script(script, {"PROCESSOR_ARCHITECTURE": "AMD64"})
        machine.seed()
        found, runs = check_rollout(machine, "first rollout", {})
        machine.keep_results("first-rollout")
        print(f"first rollout: {'ok' if not found else 'FAILED'}")
        failures += found
        # From the start again: the leftovers are back, and the administrator raised ROUND.
        machine.seed()
        machine.write_script([README_ROUND.replace("1", "2") if line == README_ROUND else line for line in script],
                             {"PROCESSOR_ARCHITECTURE": "AMD64"})
        found, _ = check_rollout(machine, "second rollout", runs)
        machine.keep_results("second-rollout")
        print(f"second rollout: {'ok' if not found else 'FAILED'}")
        failures += found
        for label, variables, wanted in (
                ("32-bit cmd on 64-bit Windows", {"PROCESSOR_ARCHITECTURE": "x86", "PROCESSOR_ARCHITEW6432": "AMD64"},
                 "Pellsweep64.exe"),
                ("32-bit Windows", {"PROCESSOR_ARCHITECTURE": "x86"}, "Pellsweep.exe")):
            found = check_architecture(machine, script, label, variables, wanted)
            print(f"{label}: {'ok' if not found else 'FAILED'}")
            failures += found
    finally:
        prefix.shutdown()
        if not options.keep_prefix:
            shutil.rmtree(work, ignore_errors=True)
    return failures


def main():
    return wine_runner.check_main(__doc__, run, "readme", ["--exe", "--locker", "--scenario"])


if __name__ == "__main__":
    sys.exit(main())
