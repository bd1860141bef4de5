#!/usr/bin/env python3
"""README's startup script under Wine's cmd: the batch block of README.md is run
in a prefix as Group Policy would run it at each boot, with the share on C:\\share
and tools/standin.cpp in the place of Pellsweep.exe and Pellsweep64.exe (it
records each call, ends with the status it is given and prints the plan it is
given for -n). Each case is a series of boots, checked after each: which build
ran with which arguments, and what the script wrote to the share.

    readme_batch.py README.md --base PREFIX --standin standin.exe --out DIR
"""

import glob
import os
import shutil
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wine_runner  # noqa: E402

README_SHARE = "set SHARE=\\\\fileserver\\pellsweep"
WORK = "C:\\windows\\Temp\\pellsweep"
RUN = (" -e -l " + WORK + "\\pellsweep.log -d -b " + WORK + "\\undo -j " + WORK + "\\report.jsonl -c")
PREVIEW = " -n -c"

CLEAN_PLAN = ["replace DACL of MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\Root"] * 9 + [
    "stop service snmp", "start service snmp", "", "Planned changes:", "     9 replace DACL of",
    "     1 stop service", "     1 start service"]
# Only a deletion scheduled for the restart is left: the multi-word kinds must be found too.
UNCLEAN_PLAN = ["replace DACL of MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\Root",
                "schedule deletion at restart of C:\\Program Files\\XQS\\Bin\\Locked.dll", "",
                "Planned changes:", "     1 replace DACL of", "     1 schedule deletion at restart of"]

# (label, architecture variables, [(status, plan, calls this boot, result lines after it)])
CASES = [
    ("64-bit, restart needed, clean after the restart", {"PROCESSOR_ARCHITECTURE": "AMD64"}, [
        (3010, CLEAN_PLAN, ["Pellsweep64.exe" + RUN], ["cleanup exit 3010"]),
        (0, CLEAN_PLAN, ["Pellsweep64.exe" + PREVIEW], ["cleanup exit 3010", "preview: nothing left"]),
        (0, CLEAN_PLAN, [], ["cleanup exit 3010", "preview: nothing left"]),
    ]),
    ("32-bit, done, something left", {"PROCESSOR_ARCHITECTURE": "x86"}, [
        (0, UNCLEAN_PLAN, ["Pellsweep.exe" + RUN, "Pellsweep.exe" + PREVIEW],
         ["cleanup exit 0", "preview: changes left"]),
        (0, UNCLEAN_PLAN, [], ["cleanup exit 0", "preview: changes left"]),
    ]),
    ("32-bit cmd on 64-bit Windows, a change failed", {"PROCESSOR_ARCHITECTURE": "x86",
                                                       "PROCESSOR_ARCHITEW6432": "AMD64"}, [
        (1, CLEAN_PLAN, ["Pellsweep64.exe" + RUN, "Pellsweep64.exe" + PREVIEW],
         ["cleanup exit 1", "preview: nothing left"]),
    ]),
    ("unknown option: nothing marked, the next boot runs again", {"PROCESSOR_ARCHITECTURE": "AMD64"}, [
        (87, CLEAN_PLAN, ["Pellsweep64.exe" + RUN], ["cleanup exit 87"]),
        (0, CLEAN_PLAN, ["Pellsweep64.exe" + RUN, "Pellsweep64.exe" + PREVIEW],
         ["cleanup exit 87", "cleanup exit 0", "preview: nothing left"]),
    ]),
]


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
    if README_SHARE not in lines:
        raise wine_runner.ScenarioError(f"README's batch file has no line {README_SHARE!r}")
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


def reset(drive_c, standin):
    temp = [name for name in os.listdir(os.path.join(drive_c, "windows")) if name.lower() == "temp"]
    for path in ["share", "standin"] + [os.path.join("windows", name, "pellsweep") for name in temp]:
        shutil.rmtree(os.path.join(drive_c, path), ignore_errors=True)
    for path in ("share/logs", "share/results", "standin"):
        os.makedirs(os.path.join(drive_c, path))
    for name in ("Pellsweep.exe", "Pellsweep64.exe"):
        shutil.copyfile(standin, os.path.join(drive_c, "share", name))


def run_case(prefix, standin, label, variables, boots, out):
    failures = []
    drive_c = prefix.drive_c
    reset(drive_c, standin)
    # The boot: the architecture as the system gives it, then the script as Group Policy starts it.
    boot = ["@echo off"]
    for name in ("PROCESSOR_ARCHITECTURE", "PROCESSOR_ARCHITEW6432"):
        boot.append(f"set {name}={variables.get(name, '')}")
    boot.append("call C:\\startup.bat")
    write_dos(os.path.join(drive_c, "boot.bat"), boot)
    calls_path = os.path.join(drive_c, "standin", "calls.txt")
    seen = 0
    for number, (status, plan, calls, results) in enumerate(boots, 1):
        where = f"{label}, boot {number}"
        write_dos(os.path.join(drive_c, "standin", "status.txt"), [str(status)])
        write_dos(os.path.join(drive_c, "standin", "plan.txt"), plan)
        result = prefix.wine(["cmd", "/c", "C:\\boot.bat"], check=False)
        with open(os.path.join(out, f"{label[:20].replace(' ', '-')}-boot{number}.txt"), "wb") as handle:
            handle.write(result.stdout + result.stderr)
        made = read_dos(calls_path)[seen:]
        seen += len(made)
        if [call.lower() for call in made] != [call.lower() for call in calls]:
            failures.append(f"{where}: calls {made}, wanted {calls}")
        files = glob.glob(os.path.join(drive_c, "share", "results", "*.txt"))
        got = read_dos(files[0]) if len(files) == 1 else [f"{len(files)} result files"]
        if got != results:
            failures.append(f"{where}: results {got}, wanted {results}")
        if any(call.endswith(RUN) for call in calls):
            logs = sorted(os.path.basename(path) for path in glob.glob(os.path.join(drive_c, "share", "logs", "*")))
            if not any(name.endswith(".log") for name in logs) or not any(name.endswith(".jsonl") for name in logs):
                failures.append(f"{where}: log and run report not collected on the share: {logs}")
        if any(call.endswith(PREVIEW) for call in calls):
            plans = glob.glob(os.path.join(drive_c, "share", "logs", "*-plan.txt"))
            if len(plans) != 1 or [line for line in read_dos(plans[0]) if line] != [line for line in plan if line]:
                failures.append(f"{where}: the plan was not collected on the share")
    return failures


def run(options):
    failures = []
    if os.path.exists(options.out):
        shutil.rmtree(options.out)
    work = os.path.join(os.path.abspath(options.out), "work")
    os.makedirs(work)
    script = readme_batch(options.readme)
    prefix = wine_runner.Prefix(options.base, os.path.join(work, "prefix"))
    try:
        prefix.boot()
        write_dos(os.path.join(prefix.drive_c, "startup.bat"), script)
        for label, variables, boots in CASES:
            case_failures = run_case(prefix, os.path.abspath(options.standin), label, variables, boots,
                                     os.path.abspath(options.out))
            print(f"{label}: {'ok' if not case_failures else 'FAILED'}")
            failures += case_failures
    finally:
        prefix.shutdown()
        if not options.keep_prefix:
            shutil.rmtree(work, ignore_errors=True)
    return failures


def main():
    return wine_runner.check_main(__doc__, run, "readme", ["--standin"])


if __name__ == "__main__":
    sys.exit(main())
