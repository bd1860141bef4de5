#!/usr/bin/env python3
"""Paths as the machine stores them, under Wine: the agent layer's install path recorded
in the registry as C:\\Apps\\Ωsuite beside another product's C:\\Apps\\Osuite (its ANSI
best fit); names outside the code page in a suite folder (日本.txt, Ωmega.txt beside
Omega.txt, ｆｕｌｌ.txt, a directory Ωdir) and names ending in a dot or a space; a plain
directory Ωshared beside a directory link Oshared to another product's folder; a
directory chain longer than 260 characters; the run's own log and run report spelt
\\\\?\\ inside folders the cleanup removes, and the preview's report spelt \\\\.\\ in one.

Pellsweep64.exe runs -n -e -j <plan> -c, which must change nothing but write its report,
then -e -l <log> -d -j <report> -c in the same prefix. Afterwards every file that is not
the suite's is there byte for byte, the suite's folders are gone but for what Wine cannot
remove, the log and report are complete and not scheduled for the restart, the console
and log show '?' for every character the code page lacks, and the reports name each
path exactly.

What Wine dictates: its RemoveDirectory on a directory link (a Unix symbolic link) acts
on the link's target, which is not empty, so the link stays, and with it its folder; the
run reports exactly those two removals refused and ends with status 1. Wine lists and
deletes paths longer than 260 characters also without \\\\?\\, so only the names ending
in a dot or a space, which a plain path loses, show that the calls are made on that form.

    paths_as_stored.py NAME --base PREFIX --exe Pellsweep64.exe --out DIR
"""

import datetime
import difflib
import hashlib
import json
import os
import shutil
import stat
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wine_runner  # noqa: E402
from wine_tests import LOG_LINE, REMOVAL_PREFIXES  # noqa: E402

SUITE = "C:\\Apps\\\u03a9suite"             # XQSPath: Ωsuite
LOOK_ALIKE = "C:\\Apps\\Osuite"             # its best fit, another product's
PELLITON = "C:\\Program Files\\Pelliton"    # no Root recorded: the default
DESKREACH = "C:\\Program Files\\Brenmoor\\Deskreach"
LOGS = "C:\\LOGS"
LINK = DESKREACH + "\\Oshared"
LINK_TARGET = "C:\\Other\\Shared"

# Components of the long chain: with the folder, the bottom file's path is some 330 characters.
CHAIN = PELLITON + "".join(f"\\level{n:02}-{'x' * 40}" for n in range(1, 7))

# The run's own outputs: the log and report spelt \\?\ (the log in other letter case),
# the preview's report spelt \\.\.
LOG_ARG = "\\\\?\\C:\\Program Files\\PELLITON\\Run.log"
REPORT_ARG = "\\\\?\\C:\\LOGS\\r.jsonl"
PLAN_ARG = "\\\\.\\C:\\LOGS\\plan.jsonl"
LOG = PELLITON + "\\Run.log"
REPORT = LOGS + "\\r.jsonl"
PLAN = LOGS + "\\plan.jsonl"

# The suite's files, which must go.
SUITE_FILES = [
    SUITE + "\\\u65e5\u672c.txt",                   # 日本.txt
    SUITE + "\\\u03a9mega.txt",                     # Ωmega.txt
    SUITE + "\\Omega.txt",
    SUITE + "\\\uff46\uff55\uff4c\uff4c.txt",       # ｆｕｌｌ.txt
    SUITE + "\\\u03a9dir\\inner.txt",
    SUITE + "\\trailing dot.",                      # reached only through \\?\, which keeps the dot
    SUITE + "\\trailing space ",
    CHAIN + "\\bottom.txt",
    CHAIN + "\\\u03a9deep.txt",
    DESKREACH + "\\\u03a9shared\\data.txt",
    LOGS + "\\old.log",
]
# Every other product's file: each must keep its bytes.
OTHER_FILES = [
    LOOK_ALIKE + "\\Omega.txt",
    LOOK_ALIKE + "\\\u03a9mega.txt",
    LOOK_ALIKE + "\\Osuite.exe",
    "C:\\Apps\\Keep.txt",
    LINK_TARGET + "\\Keep.txt",
    LINK_TARGET + "\\Deep\\Keep2.txt",
    "C:\\Program Files\\XQS\\Default.txt",  # the default: the registry names another place
    "C:\\Program Files\\Brenmoor\\Other.txt",
]

SEED_REG = (
    "Windows Registry Editor Version 5.00\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Qarvex\\XQS]\r\n"
    '"Version"="5.1"\r\n\r\n'
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Qarvex\\XQS\\5.1]\r\n"
    f'"XQSPath"="{SUITE.replace(chr(92), chr(92) * 2)}"\r\n\r\n'
)

ABSENT = (2, 3)  # ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND

# What Wine itself refuses: the link's removal acts on its target, which is not empty, and
# the folder holding the link then stays. Windows removes both.
WINE_REFUSED = sorted([("remove directory", LINK), ("remove directory", DESKREACH)])


def shown(path):
    """A path as the console and the log show it: '?' for each character outside Windows-1252."""
    return "".join(c if c.encode("cp1252", "ignore").decode("cp1252") == c else "?" for c in path)


def unix(prefix, dos):
    return wine_runner.resolve(prefix.drive_c, dos)[0]


def content(dos):
    """Bytes each seeded file holds: its own path, so that no two files are alike."""
    return f"seeded for {dos}\r\n".encode("utf-8") + bytes(range(256))


def seed(prefix, work):
    for dos in SUITE_FILES + OTHER_FILES:
        path, _ = wine_runner.resolve(prefix.drive_c, dos, create_dirs=True)
        with open(path, "wb") as handle:
            handle.write(content(dos))
    link = unix(prefix, LINK)
    os.symlink(os.path.relpath(unix(prefix, LINK_TARGET), os.path.dirname(link)), link)
    reg = os.path.join(work, "paths.reg")
    with open(reg, "wb") as handle:
        handle.write(b"\xff\xfe" + SEED_REG.encode("utf-16-le"))
    prefix.wine(["regedit", "/s", wine_runner.unix_to_z(reg)], what="regedit /s paths.reg")


def snapshot(drive_c):
    """Every entry of drive C: by its DOS path: a link with its target, a directory,
    or a file with its size and time (the prefix's own) or its hash (what the test seeded)."""
    seeded = ("C:\\APPS", "C:\\OTHER", "C:\\LOGS", "C:\\PROGRAM FILES")
    entries = {}
    for top, dirs, files in os.walk(drive_c):
        for name in dirs + files:
            path = os.path.join(top, name)
            dos = "C:\\" + os.path.relpath(path, drive_c).replace("/", "\\")
            info = os.lstat(path)
            if stat.S_ISLNK(info.st_mode):
                entries[dos] = ("link", os.readlink(path))
            elif stat.S_ISDIR(info.st_mode):
                entries[dos] = ("dir",)
            elif dos.upper().startswith(seeded):
                with open(path, "rb") as handle:
                    entries[dos] = ("file", hashlib.sha256(handle.read()).hexdigest())
            else:
                entries[dos] = ("file", info.st_size, info.st_mtime_ns)
        dirs[:] = [name for name in dirs if not os.path.islink(os.path.join(top, name))]
    return entries


def tree_changes(before, after):
    lines = []
    for dos in sorted(set(before) | set(after)):
        if before.get(dos) != after.get(dos):
            lines.append(f"{dos}: {before.get(dos)} -> {after.get(dos)}")
    return lines


def below(dos, folder):
    return dos.upper() == folder.upper() or dos.upper().startswith(folder.upper() + "\\")


def not_the_suites(target):
    """Another product's place, or one reached through the link."""
    return below(target, LOOK_ALIKE) or below(target, LINK_TARGET) or (below(target, LINK) and target != LINK)


def read_report(path, failures, what):
    """The records of a run report, each line one JSON object, the last its summary."""
    if not os.path.exists(path):
        failures.append(f"the {what} wrote no run report")
        return []
    with open(path, "rb") as handle:
        data = handle.read()
    records = []
    for number, line in enumerate(data.decode("utf-8").splitlines(), 1):
        try:
            records.append(json.loads(line))
        except ValueError:
            failures.append(f"{what} report line {number} is no JSON: {line!r}")
    if not records or records[-1].get("record") != "summary":
        failures.append(f"the {what} report does not end with its summary")
        return records
    changes = [record for record in records if record.get("record") == "change"]
    summary = records[-1]
    if summary.get("attempted") != len(changes):
        failures.append(f"the {what} report holds {len(changes)} changes, its summary counts {summary}")
    return records


# Without a display, Wine records a new video adapter key of its own (its "DriverError"
# says no X server runs) whenever a process starts it, at a moment that depends on the
# load: a change there is Wine's, not the program's.
WINE_VIDEO_KEY = "HKEY_LOCAL_MACHINE\\SYSTEM\\CURRENTCONTROLSET\\CONTROL\\VIDEO"


def program_keys(export):
    """The lines of a registry export without the video adapter keys Wine writes itself."""
    kept = []
    skipping = False
    for line in export.split("\n"):
        if line.startswith("["):
            key = line[1:line.rfind("]")].upper()
            skipping = key == WINE_VIDEO_KEY or key.startswith(WINE_VIDEO_KEY + "\\")
        if not skipping:
            kept.append(line)
    return kept


def changes_of(records):
    return [record for record in records if record.get("record") == "change"]


def refusals(records):
    """(action, target) of each change the machine refused; something already absent is no refusal."""
    return sorted((change["action"], change["target"]) for change in changes_of(records)
                  if not change["succeeded"] and change["result"] not in ABSENT)


def run(options):
    failures = []
    work, prefix = wine_runner.fresh_prefix(options.base, options.out)
    exe = os.path.abspath(options.exe)
    try:
        prefix.boot()
        seed(prefix, work)
        for dos in SUITE_FILES + OTHER_FILES:
            if not os.path.isfile(unix(prefix, dos)):
                raise wine_runner.ScenarioError(f"{dos} was not seeded")
        if len(CHAIN + "\\bottom.txt") <= 260:
            raise wine_runner.ScenarioError("the chain is not longer than 260 characters")
        registry_before = wine_runner.export_machine(prefix, work)
        if '"XQSPath"=' + json.dumps(SUITE, ensure_ascii=False) not in registry_before:
            raise wine_runner.ScenarioError("XQSPath was not seeded")
        pending_before = wine_runner.export_pending(prefix, work)
        tree_before = snapshot(prefix.drive_c)

        # The preview: nothing changes but its own report.
        preview = prefix.wine([exe, "-n", "-e", "-j", PLAN_ARG, "-c"], check=False, what="the preview")
        with open(os.path.join(options.out, "preview-console.txt"), "wb") as handle:
            handle.write(preview.stdout)
        if preview.returncode != 0:
            failures.append(f"the preview exited {preview.returncode}")
        tree_preview = snapshot(prefix.drive_c)
        plan_unix = unix(prefix, PLAN)
        changed = [line for line in tree_changes(tree_before, tree_preview) if not line.startswith(PLAN + ":")]
        if changed:
            failures.append("the preview changed files:\n" + "\n".join(changed))
        registry_preview = wine_runner.export_machine(prefix, work)
        before, after = program_keys(registry_before), program_keys(registry_preview)
        if registry_preview != registry_before and after == before:
            print("known Wine difference: it wrote video adapter keys of its own during the preview:\n" + "\n".join(
                difflib.unified_diff(registry_before.split("\n"), registry_preview.split("\n"), "before", "after",
                                     lineterm="", n=0)))
        if after != before:
            failures.append("the preview changed the registry:\n" + "\n".join(
                difflib.unified_diff(before, after, "before", "after", lineterm="", n=1)))
        if wine_runner.export_pending(prefix, work) != pending_before:
            failures.append("the preview scheduled deletions at the restart")
        plan = read_report(plan_unix, failures, "preview")
        if os.path.exists(plan_unix):
            shutil.copyfile(plan_unix, os.path.join(options.out, "plan.jsonl"))
        planned = {(change["action"], change["target"]) for change in changes_of(plan) if change["succeeded"]}
        for dos in SUITE_FILES:
            if ("delete file", dos) not in planned:
                failures.append(f"the preview does not plan to delete {dos}")
        for action, target in sorted(planned):
            if not_the_suites(target) or target == PLAN:
                failures.append(f"the preview plans to {action} {target}")
        if ("remove directory", LOGS) in planned:
            failures.append("the preview plans to remove C:\\LOGS, which holds its report")
        if ("remove directory", SUITE) not in planned:
            failures.append(f"the preview does not plan to remove {SUITE}")

        # The run, its log and report inside folders it removes.
        started = datetime.datetime.now().replace(microsecond=0)
        result = prefix.wine([exe, "-e", "-l", LOG_ARG, "-d", "-j", REPORT_ARG, "-c"], check=False, what="the run")
        finished = datetime.datetime.now().replace(microsecond=0) + datetime.timedelta(seconds=1)
        with open(os.path.join(options.out, "run-console.txt"), "wb") as handle:
            handle.write(result.stdout)
        tree_after = snapshot(prefix.drive_c)
        pending_after = wine_runner.export_pending(prefix, work)
        for dos in (LOG, REPORT):
            if os.path.exists(unix(prefix, dos)):
                shutil.copyfile(unix(prefix, dos), os.path.join(options.out, os.path.basename(unix(prefix, dos))))
        with open(os.path.join(options.out, "tree-after.txt"), "w", encoding="utf-8") as handle:
            handle.write("".join(f"{dos} {entry}\n" for dos, entry in sorted(tree_after.items())))
    finally:
        prefix.shutdown()
        if not options.keep_prefix:
            shutil.rmtree(work, ignore_errors=True)

    # Nothing outside the suite's folders changed; inside them, only the run's own files stay.
    suite_folders = (SUITE, PELLITON, DESKREACH, LOGS)
    # wmiclean.log: the WMI step's -d log, in the current directory.
    kept = {PELLITON, LOGS, LOG, REPORT, DESKREACH, LINK, "C:\\wmiclean.log"}
    for line in tree_changes(tree_preview, tree_after):
        dos = line.split(": ", 1)[0]
        if dos in kept and dos in tree_after:
            continue
        if any(below(dos, folder) for folder in suite_folders) and dos not in tree_after:
            continue
        failures.append("the run changed " + line)
    leftovers = sorted(dos for dos in tree_after
                       if any(below(dos, folder) for folder in suite_folders) and dos not in kept)
    if leftovers:
        failures.append("left in the suite's folders: " + ", ".join(leftovers))
    for dos in (PELLITON, LOGS, LOG, REPORT):
        if dos not in tree_after:
            failures.append(f"{dos} is gone")
    if tree_after.get(LINK) != tree_preview.get(LINK):
        failures.append(f"the link {LINK} is {tree_after.get(LINK)}, was {tree_preview.get(LINK)}")
    if pending_after != pending_before:
        failures.append("the run scheduled deletions at the restart:\n" + pending_after)

    # The status: 1, for the two removals Wine refuses and for nothing else.
    if result.returncode != 1:
        failures.append(f"the run exited {result.returncode}, wanted 1 (the link Wine cannot remove)")
    report = read_report(os.path.join(options.out, "r.jsonl"), failures, "run")
    made = {(change["action"], change["target"]) for change in changes_of(report) if change["succeeded"]}
    refused = refusals(report)
    for dos in SUITE_FILES:
        if ("delete file", dos) not in made:
            failures.append(f"the run report names no deletion of {dos}")
    for action, target in sorted(made):
        if not_the_suites(target) or target in (LOG, REPORT):
            failures.append(f"the run report says the run made: {action} {target}")
    if refused != WINE_REFUSED:
        failures.append(f"the run refused {refused}, wanted {WINE_REFUSED}")
    summary = report[-1] if report else {}
    if (summary.get("failed"), summary.get("awaitingRestart"), summary.get("scheduledAtRestart"),
            summary.get("restartNeeded")) != (len(WINE_REFUSED), 0, [], False):
        failures.append(f"the run report's summary: {summary}")

    # The log: complete, in its format, and every name shown with '?', never a look-alike.
    messages = []
    log_path = os.path.join(options.out, "Run.log")
    if not os.path.exists(log_path):
        failures.append("the run left no log")
    else:
        with open(log_path, "rb") as handle:
            text = handle.read().decode("latin-1")
        for number, line in enumerate(text.split("\n")[:-1], 1):
            if line == "\r" and messages and messages[-1].endswith("\r"):
                continue
            match = LOG_LINE.match(line)
            if not match:
                failures.append(f"log line {number} has not the log format: {line!r}")
                continue
            stamp = datetime.datetime(*(int(match.group(i)) for i in range(1, 7)))
            if not started <= stamp <= finished:
                failures.append(f"log line {number} is stamped {stamp}, outside the run")
            messages.append(match.group(7))
    if messages[:2] != ["Logging enabled", "Debug logging enabled"]:
        failures.append(f"the log starts with {messages[:2]}")
    console = result.stdout.decode("latin-1")
    console_lines = console.split("\r\n")
    plan_lines = preview.stdout.decode("latin-1").split("\r\n")
    # Each once: a name shown through the code page's best fit would make Omega.txt or
    # Oshared appear twice, and ｆｕｌｌ.txt appear as full.txt.
    for dos in SUITE_FILES:
        line = "Deleted file " + shown(dos)
        for where, lines in (("log", messages), ("console", console_lines)):
            if lines.count(line) != 1:
                failures.append(f"the {where} has {lines.count(line)} line(s) {line!r}, wanted one")
        if plan_lines.count("delete file " + shown(dos)) != 1:
            failures.append(f"the preview's console does not plan once: delete file {shown(dos)}")
    for line in ("Removing directory " + shown(DESKREACH + "\\\u03a9shared"), "Removing directory " + LINK):
        if messages.count(line) != 1:
            failures.append(f"the log has {messages.count(line)} line(s) {line!r}, wanted one")
    # The log is complete: every removal the console reports is in it too.
    for line in console_lines:
        if line.startswith(REMOVAL_PREFIXES) and line not in messages:
            failures.append(f"the console's {line!r} is not in the log")
    wanted = [
        "Removing directory " + shown(SUITE),
        "Removing directory " + shown(SUITE + "\\\u03a9dir"),
        f"Not entering the link {LINK}: only the link itself is removed",
        f"Not deleting {LOG}: it is the log file of this run",
        f"Not deleting {REPORT}: it is the run report or undo bundle of this run",
        f"Keeping directory {PELLITON}: it holds this run's log, run report or undo bundle",
        f"Keeping directory {LOGS}: it holds this run's log, run report or undo bundle",
    ]
    for line in wanted:
        if line not in messages:
            failures.append(f"the log lacks {line!r}")
    never = ["Osuite", "C:\\Other", "full.txt", "Removing the contents of directory " + LINK,
             "Deleted file " + LOG, "Deleted file " + REPORT, "Marked locked file"]
    for where, text in (("log", "\n".join(messages)), ("console", console),
                        ("preview console", preview.stdout.decode("latin-1"))):
        for item in never:
            if item.upper() in text.upper():
                failures.append(f"the {where} mentions {item!r}")
    return failures


def main():
    return wine_runner.check_main(__doc__, run, "name", ["--exe"])


if __name__ == "__main__":
    sys.exit(main())
