#!/usr/bin/env python3
"""End-to-end checks of Pellsweep64.exe under Wine.

    wine_tests.py run SCENARIO [--console-golden FILE] [--no-logs] [--message-boxes N] [--no-wmi-log]
                      [--runs FILE [--later-runs-remove-nothing]] [--expected DIR] [--exit-status N]
    wine_tests.py compare SCENARIO --sim pellsweep-sim [--compare-logs]

Both take --base, --exe, --locker and --out. `run` runs the scenario under Wine
and checks what its expected/ directory asks for:

    tree.txt, pending.txt    the whole output file, byte for byte
    wmiclean.log             the WMI run log, byte for byte
    services.txt             the state of each service afterwards (sc query)
    processes.txt            each helper process afterwards: running, or its exit
                             code (4294967295 for -1; Linux sees 255)
    console-lines.txt        lines that must appear on the console, in this order
    console-never.txt        text that must appear nowhere on the console
    log-head.txt             the first messages of every log, exactly
    log-lines.txt            messages that must appear in the logs, in this order
    log-never.txt            text that must appear in no log message
    registry-absent.txt      registry keys that must be gone after the run
    registry-present.txt     registry keys that must still be there
    registry-state.txt       every key and value registry.reg sets, each with its
                             state after the run ("key present: KEY",
                             "value absent: KEY value NAME", ...), in the file's order

--runs FILE runs the program once per line of FILE (its arguments, separated by
blanks) in the same prefix; the checks above apply to the state after the last
run and to the consoles one after the other, and each run must exit 0. With
--later-runs-remove-nothing every run after the first must print no removal
line (REMOVAL_PREFIXES; see check_later_runs_remove_nothing for the two repeats
allowed) and leave the files, pending renames and registry as the first left them.

--plan-equals-run wants the changes of the preview's run report C:\plan.jsonl
to be exactly those of the run's C:\run.jsonl (both written with -j in --runs).

--message-boxes N counts the message boxes the program opened (each leaves a
dialog trace in stderr; without a display Wine closes them at once).

Every run must exit 0 (with --exit-status N, N as Windows reports it: the program
then runs under launcher.exe, since Linux sees only the low byte), and every log line must have the program's exact format
with a time stamp taken during the run. `compare` runs the scenario through the
native simulator and under Wine and wants console.txt, tree.txt, pending.txt and
exit.txt identical, the same final state of every key and value that the
scenario's registry.reg names, compared as sets, not as text, and wmiclean.log
too when the scenario describes the WMI repository (wmi.txt, which under Wine
may only name Wine's own WMI limits). With --compare-logs the log messages
must agree as well, but for the system texts Wine words otherwise.

A scenario may describe more than Wine can build (devices.txt, security.txt,
WMI objects with a wine-wmi.txt beside them): the Wine run then seeds the
scenario's Wine view (wine_runner.wine_view), the simulator runs that view too
and must agree with Wine as above, and the simulator's run on the whole
scenario must leave the same files and registry and print the same console,
its device removals read as "Unable to find device"; every difference Wine
causes is listed below (KNOWN_*_DIFFERENCES), and a listed one must occur.
"""

import argparse
import datetime
import difflib
import json
import os
import re
import shutil
import subprocess
import sys

# No __pycache__ in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wine_runner  # noqa: E402

# "%d/%d/%d %d:%d:%-2d - %s\r\n": nothing zero-padded, the second left-aligned in two columns.
LOG_LINE = re.compile(
    r"^(\d{4})/([1-9]|1[0-2])/([1-9]|[12]\d|3[01]) ([0-9]|1\d|2[0-3]):([0-9]|[1-5]\d):([0-9]  |[1-5]\d )- (.*)\r$"
)


class Failures:
    def __init__(self):
        self.items = []

    def add(self, text):
        self.items.append(text)

    def report(self):
        for item in self.items:
            print("FAIL: " + item + "\n")
        if self.items:
            print(f"{len(self.items)} check(s) failed")
            return 1
        print("all checks passed")
        return 0


def visible(data):
    """Bytes as diffable lines that show every CR and a missing final newline."""
    text = data.decode("latin-1").replace("\r", "\\r")
    lines = text.split("\n")
    shown = [line + "\\n" for line in lines[:-1]]
    if lines[-1]:
        shown.append(lines[-1] + "   <no newline at end>")
    return shown


def diff(expected, actual, expected_name, actual_name):
    return "\n".join(
        difflib.unified_diff(visible(expected), visible(actual), expected_name, actual_name, lineterm="")
    )


def read(path):
    with open(path, "rb") as handle:
        return handle.read()


def read_lines(path):
    """Lines of an expectations file; None when the file is not there."""
    if not os.path.exists(path):
        return None
    with open(path, encoding="ascii") as handle:
        return [line.rstrip("\r\n") for line in handle if line.rstrip("\r\n")]


def check_same(failures, what, expected_path, actual_path):
    expected, actual = read(expected_path), read(actual_path)
    if expected != actual:
        failures.add(f"{what} differs from {expected_path}:\n" + diff(expected, actual, expected_path, actual_path))


def check_in_order(failures, what, wanted, lines, whole):
    """wanted must appear among lines as an ordered subsequence."""
    position = 0
    for item in wanted:
        try:
            position = lines.index(item, position) + 1
        except ValueError:
            earlier = item in lines[:position]
            after = f" (wanted after: {wanted[wanted.index(item) - 1]})" if wanted.index(item) else ""
            failures.add(
                f"{what}: {'out of order' if earlier else 'missing'}: {item}{after}\n--- {what}:\n{whole}"
            )
            return


def check_console(failures, out, expected_dir):
    console = read(os.path.join(out, "console.txt"))
    text = console.decode("latin-1")
    # stdout is in text mode: every line break leaves the program as CRLF.
    if re.search(r"(?<!\r)\n", text):
        failures.add("console has a line feed without a carriage return:\n" + "\n".join(visible(console)))
    lines = text.split("\r\n")
    wanted = read_lines(os.path.join(expected_dir, "console-lines.txt"))
    if wanted:
        check_in_order(failures, "console", wanted, lines, text)
    for never in read_lines(os.path.join(expected_dir, "console-never.txt")) or []:
        if never.upper() in text.upper():
            failures.add(f"console mentions {never!r}:\n{text}")


def check_logs(failures, out, expected_dir, started, finished):
    logs_dir = os.path.join(out, "logs")
    names = sorted(os.listdir(logs_dir)) if os.path.isdir(logs_dir) else []
    head = read_lines(os.path.join(expected_dir, "log-head.txt"))
    wanted = read_lines(os.path.join(expected_dir, "log-lines.txt"))
    never = read_lines(os.path.join(expected_dir, "log-never.txt")) or []
    if (head or wanted) and not names:
        failures.add("the run wrote no log file")
    for name in names:
        data = read(os.path.join(logs_dir, name))
        text = data.decode("latin-1")
        if not text.endswith("\r\n"):
            failures.add(f"log {name} does not end with CRLF:\n" + "\n".join(visible(data)))
        messages = []
        previous = None
        # Time stamps have whole seconds; the run's bounds are widened to match.
        earliest = started.replace(microsecond=0)
        latest = finished.replace(microsecond=0) + datetime.timedelta(seconds=1)
        for number, line in enumerate(text.split("\n")[:-1], 1):
            # A message that ends in a line break of its own (a system error
            # text ends in CR LF) leaves an empty line after its line.
            if line == "\r" and messages and messages[-1].endswith("\r"):
                messages[-1] += "\n"
                continue
            match = LOG_LINE.match(line)
            if not match:
                failures.add(f"log {name} line {number} has not the log format: {line!r}")
                continue
            year, month, day, hour, minute, second = (int(match.group(i)) for i in range(1, 7))
            try:
                stamp = datetime.datetime(year, month, day, hour, minute, second)
            except ValueError:
                failures.add(f"log {name} line {number} has no valid date: {line!r}")
                continue
            if not earliest <= stamp <= latest:
                failures.add(f"log {name} line {number} is stamped {stamp}, outside the run ({earliest} to {latest})")
            if previous and stamp < previous:
                failures.add(f"log {name} line {number} is stamped before the line above it: {line!r}")
            previous = stamp
            messages.append(match.group(7))
        if head and messages[: len(head)] != head:
            failures.add(f"log {name} starts with {messages[:len(head)]!r}, wanted {head!r}\n--- log:\n{text}")
        if wanted:
            check_in_order(failures, f"log {name}", wanted, messages, text)
        for item in never:
            if any(item in message for message in messages):
                failures.add(f"log {name} has the message {item!r}:\n{text}")


# Where Wine itself makes the final registry differ from the simulator's, for a
# scenario: (scenario directory name, key, value name or None for the key itself,
# why). Each listed difference must occur, so the list cannot go stale.
# None so far. The footprint fixture's fix packages are entries under the
# Uninstall key only, not products the Windows Installer knows: Wine's msiexec
# answers their /X with 1605 (unknown product) and leaves the entries, as
# Windows' does, and the simulated msiexec does the same for a product it has
# not been told is installed.
KNOWN_REGISTRY_DIFFERENCES = [
    ("full", r"HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\WBEM\CIMOM", "Autorecover MOFs",
     "Wine cannot enumerate WMI classes, so the WMI plan ends before the autorecover list is edited"),
]

# Where Wine makes the watched files differ from the simulator's: (scenario,
# tree line, the side that has it, why). Each must occur.
KNOWN_TREE_DIFFERENCES = [
    ("full", r"link C:\Program Files\XQ Services\Shared", "wine",
     "Wine's RemoveDirectoryW acts on a directory link's target, so the link itself cannot be removed; "
     "its target keeps every file on both sides"),
]

# Lines only Wine prints, where it does otherwise than Windows: (scenario, line, why).
# Each is taken out of Wine's console and logs before they are compared, and must occur.
KNOWN_WINE_ONLY_LINES = [
    ("full", r"Failed to remove the directory C:\Program Files\XQ Services\Shared",
     "Wine's RemoveDirectoryW acts on a directory link's target, which is not empty: the link stays, and "
     "the program says its removal failed"),
]


def without_wine_only_lines(failures, scenario, lines, where):
    """Wine's lines (console lines or log messages) without the listed ones of the scenario."""
    name = os.path.basename(os.path.normpath(scenario))
    kept = list(lines)
    for listed_scenario, line, why in KNOWN_WINE_ONLY_LINES:
        if listed_scenario != name:
            continue
        if line not in kept:
            failures.add(f"{where}: the listed Wine line {line!r} did not occur: update the list")
            continue
        print(f"known Wine difference in {where}: {line!r} ({why})")
        kept = [each for each in kept if each != line]
    return kept


def without_wine_only_console_lines(failures, scenario, console, where):
    """Wine's console (CR LF lines) without the listed lines of the scenario."""
    lines = console.split(b"\r\n")
    kept = without_wine_only_lines(failures, scenario, [line.decode("latin-1") for line in lines], where)
    return b"\r\n".join(line.encode("latin-1") for line in kept)


def fixture_items(reg_path):
    """Every key of a registry.reg, and every (key, value name) it sets, upper-cased."""
    fixture = wine_runner.parse_reg(read(reg_path).decode("latin-1"))
    items = []
    for key, values in sorted(fixture.items()):
        items.append((key, None))
        items.extend((key, name) for name in sorted(values))
    return items


def registry_state(keys, key, name):
    if key not in keys:
        return "key absent"
    if name is None:
        return "key present"
    return keys[key].get(name, "value absent")


def compare_registry(failures, scenario, sim_out, wine_out):
    reg_path = os.path.join(scenario, "registry.reg")
    if not os.path.exists(reg_path):
        return
    sim = wine_runner.parse_reg(read(os.path.join(sim_out, "registry.reg")).decode("latin-1"))
    wine = wine_runner.parse_reg(read(os.path.join(wine_out, "registry.reg")).decode("latin-1"))
    name = os.path.basename(os.path.normpath(scenario))
    known = {(key.upper(), value.upper() if value is not None else None): why
             for where, key, value, why in KNOWN_REGISTRY_DIFFERENCES if where == name}
    seen = set()
    for key, value in fixture_items(reg_path):
        sim_state, wine_state = registry_state(sim, key, value), registry_state(wine, key, value)
        what = key if value is None else f"{key} value {value or '(default)'}"
        if sim_state == wine_state:
            continue
        if (key, value) in known:
            seen.add((key, value))
            print(f"known Wine difference: {what}: simulator {sim_state}, Wine {wine_state} ({known[(key, value)]})")
            continue
        failures.add(f"registry: the simulator and Wine differ at {what}: simulator {sim_state}, Wine {wine_state}")
    for item in set(known) - seen:
        failures.add(f"registry: the listed Wine difference at {item} did not occur: update the list")


def check_registry_expectations(failures, out, expected_dir):
    absent = read_lines(os.path.join(expected_dir, "registry-absent.txt")) or []
    present = read_lines(os.path.join(expected_dir, "registry-present.txt")) or []
    if not absent and not present:
        return
    keys = wine_runner.parse_reg(read(os.path.join(out, "registry.reg")).decode("latin-1"))
    for key in absent:
        if key.upper() in keys:
            failures.add(f"registry: {key} is still there")
    for key in present:
        if key.upper() not in keys:
            failures.add(f"registry: {key} is gone")


def shown_data(data):
    """A value's (type, bytes) as one line: strings without their NUL, list
    entries between '|', a DWORD as a number, anything else in hex."""
    kind, raw = data
    text = raw.rstrip(b"\0").decode("latin-1")
    if kind in (1, 2):
        return f"type {kind} {text!r}"
    if kind == 7:
        return f"type 7 {text.split(chr(0))!r}"
    if kind == 4 and len(raw) == 4:
        return f"type 4 {int.from_bytes(raw, 'little')}"
    return f"type {kind} {raw.hex()}"


def registry_state_lines(scenario, reg_path):
    """'<state>: <key>' or '<state>: <key> value <name>[ = <data>]' for every key
    and value the scenario's registry.reg sets, as the run's registry has it."""
    keys = wine_runner.parse_reg(read(reg_path).decode("latin-1"))
    lines = []
    for key, value in fixture_items(os.path.join(scenario, "registry.reg")):
        state = registry_state(keys, key, value)
        what = key if value is None else f"{key} value {value or '(default)'}"
        if value is not None and state not in ("key absent", "value absent"):
            state, what = "value present", f"{what} = {shown_data(state)}"
        lines.append(f"{state}: {what}")
    return lines


def check_registry_state(failures, out, scenario, expected_dir):
    """registry-state.txt: the state after the run of every key and value the
    scenario sets, each by its name (look-alikes present, the footprint absent)."""
    wanted = read_lines(os.path.join(expected_dir, "registry-state.txt"))
    if wanted is None:
        return
    actual = registry_state_lines(scenario, os.path.join(out, "registry.reg"))
    if actual != wanted:
        failures.add("registry-state.txt: the registry after the run differs:\n"
                     + "\n".join(difflib.unified_diff(wanted, actual, "expected", "actual", lineterm="")))


# Console lines that report something removed, stopped, killed, uninstalled or
# scheduled for the restart: each starts with one of these.
REMOVAL_PREFIXES = (
    "Deleted file", "Marked locked file", "Removing Registry Key", "Removing Registry Value",
    "Removing registry value", "Removed ", "Killing process", "Uninstalling", "Removing directory",
    "Removing the contents of directory", "Successfully stopped",
)
MARKED = re.compile(r"^Marked locked file (.*) for deletion$")


def pending_operations(path):
    """The (source, target) pairs of a pending.txt, as a set."""
    lines = read(path).decode("latin-1").split("\n")[:-1]
    return set(zip(lines[0::2], lines[1::2]))


def made_changes(path):
    """The changes a run report names as made (or, for a preview, planned), in order."""
    changes = []
    with open(path, encoding="utf-8") as handle:
        for line in handle:
            record = json.loads(line)
            if record.get("record") == "change" and record.get("succeeded"):
                changes.append(f"{record['action']} {record['target']}")
    return changes


def check_plan_equals_run(failures, out):
    """The preview's report (plan.jsonl) names exactly the changes the run's (run.jsonl) made."""
    paths = [os.path.join(out, "reports", name) for name in ("plan.jsonl", "run.jsonl")]
    for path in paths:
        if not os.path.exists(path):
            failures.add(f"no run report {path}")
            return
    plan, made = made_changes(paths[0]), made_changes(paths[1])
    if plan != made:
        failures.add("the preview planned other changes than the run made:\n"
                     + "\n".join(difflib.unified_diff(plan, made, "plan", "run", lineterm="")))


def check_later_runs_remove_nothing(failures, out, scenario, runs):
    """Every run after the first finds nothing more. Its console has no removal
    line (REMOVAL_PREFIXES) but these two repeats of the first run's attempts:
    "Marked locked file" of a file the first run scheduled and that is still held
    open (scheduled again: the pending list may name it twice, but names no new
    file), and "Uninstalling" of a fix package whose Uninstall entry the
    installer left (Wine's msiexec does not know the product). And it leaves the
    watched files, the set of pending renames and every key and value the
    scenario sets as the first run left them, so neither repeat changed anything."""
    first = os.path.join(out, "run-1")
    repeatable = set()
    for line in read(os.path.join(first, "console.txt")).decode("latin-1").split("\r\n"):
        if MARKED.match(line) or line.startswith("Uninstalling "):
            repeatable.add(line)
    for number in range(2, runs + 1):
        run_out = os.path.join(out, f"run-{number}")
        console = read(os.path.join(run_out, "console.txt")).decode("latin-1")
        for line in console.split("\r\n"):
            if line.startswith(REMOVAL_PREFIXES) and line not in repeatable:
                failures.add(f"run {number} removes something more: {line!r}\n--- console of run {number}:\n{console}")
        check_same(failures, f"run {number}: tree.txt", os.path.join(first, "tree.txt"),
                   os.path.join(run_out, "tree.txt"))
        before = pending_operations(os.path.join(first, "pending.txt"))
        after = pending_operations(os.path.join(run_out, "pending.txt"))
        if before != after:
            failures.add(f"run {number} changed the pending renames: {sorted(before)} -> {sorted(after)}")
        before = registry_state_lines(scenario, os.path.join(first, "registry.reg"))
        after = registry_state_lines(scenario, os.path.join(run_out, "registry.reg"))
        if before != after:
            failures.add(f"run {number} changed the registry:\n"
                         + "\n".join(difflib.unified_diff(before, after, "run 1", f"run {number}", lineterm="")))


def check_run(failures, out, scenario, console_golden=None, no_logs=False, started=None, finished=None,
              no_wmi_log=False, expected_dir=None, runs=1, exit_status=0):
    expected_dir = expected_dir or os.path.join(scenario, "expected")
    exit_text = read(os.path.join(out, "exit.txt"))
    if exit_text != f"{exit_status}\n".encode("ascii") * runs:
        failures.add(f"exit status is {exit_text!r}, wanted {exit_status}\n--- console:\n"
                     + read(os.path.join(out, "console.txt")).decode("latin-1")
                     + "\n--- stderr:\n" + read(os.path.join(out, "stderr.txt")).decode("latin-1"))
    if console_golden:
        check_same(failures, "console", console_golden, os.path.join(out, "console.txt"))
    check_console(failures, out, expected_dir)
    wmi_log = os.path.join(out, "wmiclean.log")
    if no_wmi_log and os.path.exists(wmi_log):
        failures.add("the run wrote wmiclean.log without -d:\n" + "\n".join(visible(read(wmi_log))))
    expected_wmi_log = os.path.join(expected_dir, "wmiclean.log")
    if os.path.exists(expected_wmi_log):
        if os.path.exists(wmi_log):
            check_same(failures, "wmiclean.log", expected_wmi_log, wmi_log)
        else:
            failures.add("the run wrote no wmiclean.log")
    for name in ("tree.txt", "pending.txt", "services.txt", "processes.txt"):
        expected = os.path.join(expected_dir, name)
        if os.path.exists(expected):
            check_same(failures, name, expected, os.path.join(out, name))
    logs_dir = os.path.join(out, "logs")
    if no_logs and os.path.isdir(logs_dir) and os.listdir(logs_dir):
        failures.add(f"the run wrote a log it should not have: {sorted(os.listdir(logs_dir))}")
    check_logs(failures, out, expected_dir, started, finished)
    check_registry_expectations(failures, out, expected_dir)
    check_registry_state(failures, out, scenario, expected_dir)


# One line per dialog created, message boxes included.
DIALOG_TRACE = "DIALOG_CreateIndirect"


def run_wine(options, out, program_debug=None, runs=None):
    started = datetime.datetime.now()
    wine_runner.run_scenario(options.base, options.exe, options.locker, options.scenario, out, options.keep_prefix,
                             program_debug, runs, windows_status=getattr(options, "exit_status", None) is not None)
    return started, datetime.datetime.now()


def check_message_boxes(failures, out, wanted):
    stderr = read(os.path.join(out, "stderr.txt")).decode("latin-1")
    shown = sum(1 for line in stderr.splitlines() if DIALOG_TRACE in line)
    if shown != wanted:
        failures.add(f"the run opened {shown} message box(es), wanted {wanted}")


def command_run(options):
    failures = Failures()
    counting = options.message_boxes is not None
    runs = wine_runner.read_runs_file(options.runs) if options.runs else None
    started, finished = run_wine(options, options.out, "-all,trace+dialog" if counting else None, runs)
    check_run(failures, options.out, options.scenario, options.console_golden, options.no_logs, started, finished,
              options.no_wmi_log, options.expected, len(runs) if runs else 1, options.exit_status or 0)
    if runs and options.later_runs_remove_nothing:
        check_later_runs_remove_nothing(failures, options.out, options.scenario, len(runs))
    if options.plan_equals_run:
        check_plan_equals_run(failures, options.out)
    if counting:
        check_message_boxes(failures, options.out, options.message_boxes)
    return failures.report()


# System texts that Wine words otherwise than Windows (whose words the simulator
# keeps): (the simulator's line, Wine's line, why). Each must occur when logs are compared.
KNOWN_LOG_TEXT_DIFFERENCES = [
    ("The system cannot find the file specified.", "File not found.",
     "Wine's FormatMessageA text for ERROR_FILE_NOT_FOUND"),
    ("Unable to find or delete file C:\\windows\\SysWOW64\\qvxwdt.dll",
     "Unable to find or delete file C:\\windows\\syswow64\\qvxwdt.dll",
     "Wine's GetSystemWow64DirectoryA gives the folder in lower case; Windows gives SysWOW64"),
]


def log_messages(path):
    """The messages of a log file, time stamps taken off."""
    messages = []
    for line in read(path).decode("latin-1").split("\r\n"):
        match = LOG_LINE.match(line + "\r")
        # A system text ends in its own CR LF: its line keeps a CR, and an empty line follows.
        messages.append((match.group(7) if match else line).rstrip("\r"))
    return messages


def compare_logs(failures, scenario, sim_out, wine_out):
    """Both runs must write the same messages in the same order, but for the
    listed system texts."""
    sim_logs = os.path.join(sim_out, "logs")
    names = sorted(os.listdir(sim_logs)) if os.path.isdir(sim_logs) else []
    if not names:
        failures.add("the simulator wrote no log to compare")
    for name in names:
        wine_log = os.path.join(wine_out, "logs", name)
        if not os.path.exists(wine_log):
            failures.add(f"the Wine run wrote no log {name}")
            continue
        sim, wine = log_messages(os.path.join(sim_logs, name)), log_messages(wine_log)
        wine = without_wine_only_lines(failures, scenario, wine, f"log {name}")
        seen = set()
        for known_sim, known_wine, why in KNOWN_LOG_TEXT_DIFFERENCES:
            if known_sim in sim:
                seen.add(known_sim)
                print(f"known Wine difference in log {name}: {known_sim!r} reads {known_wine!r} ({why})")
            sim = [known_wine if line == known_sim else line for line in sim]
        if sim != wine:
            failures.add(f"log {name}: the simulator and Wine wrote other messages:\n"
                         + "\n".join(difflib.unified_diff(sim, wine, "sim", "wine", lineterm="")))
        for known_sim, _, _ in KNOWN_LOG_TEXT_DIFFERENCES:
            if known_sim not in seen:
                failures.add(f"log {name}: the listed text {known_sim!r} did not occur: update the list")


def compare_tree(failures, name, sim_file, wine_file):
    """Tree lines must agree but for the listed Wine differences."""
    sim = set(read(sim_file).decode("utf-8").splitlines())
    wine = set(read(wine_file).decode("utf-8").splitlines())
    known = {line: (side, why) for where, line, side, why in KNOWN_TREE_DIFFERENCES if where == name}
    for line in sorted(sim ^ wine):
        side = "wine" if line in wine else "sim"
        if known.get(line, (None,))[0] == side:
            print(f"known Wine difference: {line} only in the {side} run ({known[line][1]})")
            continue
        failures.add(f"tree.txt: {line!r} only in the {side} run")
    for line, (side, _) in known.items():
        if (line in wine) == (line in sim) or (side == "wine") != (line in wine):
            failures.add(f"tree.txt: the listed Wine difference {line!r} did not occur: update the list")


def devices_wine_cannot_remove(scenario, console):
    """The console of a run on the whole scenario, its device removals turned
    into the line Wine prints when it finds no such device."""
    devices_file = os.path.join(scenario, "devices.txt")
    if not os.path.exists(devices_file):
        return console
    for match in re.finditer(rb"\r\nRemoved device (.*?) SCM entry", console):
        console = console.replace(match.group(0), b"\r\nUnable to find device " + match.group(1) + b" SCM entry", 1)
    return console


def compare_whole_scenario(failures, options, sim_full_out, wine_out):
    """The simulator on the whole scenario (devices, WMI objects, protected keys)
    against Wine on what it could build: the same files, the same registry for
    every key and value the scenario names, and the same console once the
    device removals Wine cannot have are read as "Unable to find device"."""
    name = os.path.basename(os.path.normpath(options.scenario))
    compare_tree(failures, name, os.path.join(sim_full_out, "tree.txt"), os.path.join(wine_out, "tree.txt"))
    for file in ("pending.txt", "exit.txt"):
        sim_data, wine_data = read(os.path.join(sim_full_out, file)), read(os.path.join(wine_out, file))
        if sim_data != wine_data:
            failures.add(f"{file}: the whole scenario in the simulator and Wine differ:\n"
                         + diff(sim_data, wine_data, "sim (whole scenario)", "wine"))
    compare_registry(failures, options.scenario, sim_full_out, wine_out)
    console = devices_wine_cannot_remove(options.scenario, read(os.path.join(sim_full_out, "console.txt")))
    wine_console = without_wine_only_console_lines(failures, options.scenario,
                                                   read(os.path.join(wine_out, "console.txt")), "console.txt")
    if console != wine_console:
        failures.add("console.txt: the whole scenario in the simulator (device removals read as not found) "
                     "and Wine differ:\n" + diff(console, wine_console, "sim (whole scenario)", "wine"))


def command_compare(options):
    failures = Failures()
    sim_out = os.path.join(options.out, "sim")
    wine_out = os.path.join(options.out, "wine")
    for path in (sim_out, wine_out):
        if os.path.exists(path):
            shutil.rmtree(path)
    os.makedirs(options.out, exist_ok=True)
    # The simulator stands for the Wine run: 64-bit Windows and the 64-bit build.
    sim = subprocess.run([options.sim, "--windows64", options.scenario, sim_out], capture_output=True, timeout=120)
    if sim.returncode != 0:
        failures.add(f"{options.sim} failed with exit {sim.returncode}:\n"
                     + sim.stdout.decode("latin-1") + sim.stderr.decode("latin-1"))
        return failures.report()
    run_wine(options, wine_out)
    notes = read(os.path.join(wine_out, "wine-view.txt")).decode("ascii").splitlines()
    sim_view_out = sim_out
    if notes:
        # Wine could not build the whole scenario: the simulator runs once more
        # on exactly what Wine built, and that run must agree with Wine byte for
        # byte; the run on the whole scenario must agree on files and registry.
        for note in notes:
            print("Wine view: " + note)
        view, _ = wine_runner.wine_view(options.scenario, os.path.join(options.out, "view"))
        sim_view_out = os.path.join(options.out, "sim-view")
        if os.path.exists(sim_view_out):
            shutil.rmtree(sim_view_out)
        sim = subprocess.run([options.sim, "--windows64", view, sim_view_out], capture_output=True, timeout=120)
        if sim.returncode != 0:
            failures.add(f"{options.sim} on the Wine view failed with exit {sim.returncode}:\n"
                         + sim.stdout.decode("latin-1") + sim.stderr.decode("latin-1"))
            return failures.report()
        compare_whole_scenario(failures, options, sim_out, wine_out)
    names = ["console.txt", "tree.txt", "pending.txt", "exit.txt", "services.txt", "processes.txt"]
    if os.path.exists(os.path.join(options.scenario, "wmi.txt")):
        names.append("wmiclean.log")
    for name in names:
        if name == "tree.txt" and notes:
            compare_tree(failures, os.path.basename(os.path.normpath(options.scenario)),
                         os.path.join(sim_view_out, name), os.path.join(wine_out, name))
            continue
        sim_file, wine_file = os.path.join(sim_view_out, name), os.path.join(wine_out, name)
        if name in ("services.txt", "processes.txt") and not os.path.exists(wine_file):
            continue  # the scenario starts no services or processes of its own
        if not os.path.exists(sim_file):
            failures.add(f"pellsweep-sim wrote no {name}")
            continue
        if not os.path.exists(wine_file):
            failures.add(f"the Wine run wrote no {name}")
            continue
        sim_data, wine_data = read(sim_file), read(wine_file)
        if name == "console.txt":
            wine_data = without_wine_only_console_lines(failures, options.scenario, wine_data, name)
        if sim_data != wine_data:
            failures.add(f"{name}: the simulator and Wine differ:\n" + diff(sim_data, wine_data, sim_file, wine_file))
    if not notes:
        compare_registry(failures, options.scenario, sim_out, wine_out)
    if options.compare_logs:
        compare_logs(failures, options.scenario, sim_view_out, wine_out)
    return failures.report()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("command", choices=("run", "compare"))
    parser.add_argument("scenario")
    parser.add_argument("--base", required=True)
    parser.add_argument("--exe", required=True)
    parser.add_argument("--locker", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--sim", help="pellsweep-sim, for compare")
    parser.add_argument("--console-golden", help="file the console must equal byte for byte")
    parser.add_argument("--no-logs", action="store_true", help="the run must write no log file")
    parser.add_argument("--message-boxes", type=int, help="number of message boxes the run must open")
    parser.add_argument("--no-wmi-log", action="store_true", help="the run must write no wmiclean.log")
    parser.add_argument("--compare-logs", action="store_true",
                        help="compare: the log messages must agree too, but for the listed system texts")
    parser.add_argument("--runs", help="run: a file with one run of the program per line, in place of args.txt")
    parser.add_argument("--expected", help="run: the expectations directory, in place of SCENARIO/expected")
    parser.add_argument("--later-runs-remove-nothing", action="store_true",
                        help="run: every run after the first must find nothing more to remove")
    parser.add_argument("--plan-equals-run", action="store_true",
                        help="run: the preview's report C:\\plan.jsonl names exactly the changes C:\\run.jsonl made")
    parser.add_argument("--exit-status", type=int,
                        help="run: the status every run must end with, as Windows reports it")
    parser.add_argument("--keep-prefix", action="store_true")
    options = parser.parse_args()
    wine_runner.end_on_signals()
    for path in (options.exe, options.locker, options.base):
        if not os.path.exists(path):
            print(f"FAIL: {path} does not exist")
            return 1
    try:
        if options.command == "compare":
            if not options.sim:
                parser.error("compare needs --sim")
            return command_compare(options)
        return command_run(options)
    except (wine_runner.ScenarioError, subprocess.TimeoutExpired, subprocess.CalledProcessError) as error:
        print(f"FAIL: could not run {options.scenario} under Wine: {error}")
        return 1


if __name__ == "__main__":
    sys.exit(main())
