#!/usr/bin/env python3
"""What the undo bundle promises, under Wine: nothing goes unless its backup is in the
bundle, and restore.cmd puts back every name exactly and writes over nothing.

A full volume: a small tmpfs mapped as drive D:, sized as a first run measures the
bundle's own files (the program's copy, journal, manifest, restore.cmd, the DACL backups)
plus room for a part of a hundred files in C:\\LOGS\\Archive. -e -b D:\\undo -c must leave
each file either in its place with its content, with a "Left in place" line, or in the
bundle and gone from its place; schedule none for the restart without its copy; and end
with 1. Its restore.cmd then brings every file back byte for byte and ends with 0.

One prefix for the rest, in this order:
- -j or -l naming the journal or restore.cmd of -b C:\\run\\undo: status 87 with -e,
  no bundle made, nothing changed.
- -e -b C: -j C:\\report.jsonl -c, started in the empty C:\\run: the bundle is made in
  C:\\run, and another product's C:\\restore.cmd and C:\\manifest.txt stay as they were.
  The suite's folder C:\\Program Files\\XQS holds names outside the code page (日本.txt,
  Ωmega.txt beside Omega.txt, Ωdir), a chain of folders longer than 260 characters, and
  Ωshared beside a directory link Oshared to another product's folder; C:\\LOGS holds
  OtherProduct.log; Enum\\Root\\LEGACY_KZDGRAB (spelt so, the program's table says
  LEGACY_KZDGrab) has a subkey 0000; Pelliton's Locked.dll is held open without sharing
  by locker.exe, so it is scheduled for the restart without a copy, as manifest.txt says.
- A newer C:\\LOGS\\OtherProduct.log is written, then C:\\run\\restore.cmd runs: the newer
  file stays ("Not restored ...: something newer stands there"), its old copy stays in the
  bundle and the status is 1; everything else is back under its exact name and content,
  the key spelt LEGACY_KZDGRAB, and Locked.dll is off PendingFileRenameOperations.

What Wine dictates: its RemoveDirectoryW on a directory link (a Unix symbolic link) acts on
the link's target, which is not empty, so the link stays, and with it C:\\Program Files\\XQS;
the run report must show exactly those two removals refused, the run ends with 1, and the
link's target is never written to. On Windows the link goes as itself and manifest.txt
says to make it again. Wine's powershell does nothing, so the bundle's steps for the
replaced DACLs of Enum\\Root change nothing here; they are not checked.

    bundle_promise.py NAME --base PREFIX --exe Pellsweep64.exe --tools DIR --out DIR
"""

import hashlib
import json
import os
import shutil
import stat
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wine_runner  # noqa: E402

PAGE = 4096

# ---------------------------------------------------------------- the full volume

ARCHIVE = "C:\\LOGS\\Archive"
FULL_FILES = [f"{ARCHIVE}\\run-{n:03}.log" for n in range(100)]
# Pages of the volume beyond what the bundle's own files take: a third or so of the files fit.
ROOM_PAGES = 40

# ---------------------------------------------------------------- the shared prefix

XQS = "C:\\Program Files\\XQS"
# Six folders of 50 characters: the file at the bottom has a path of some 340.
CHAIN_PARTS = [f"{n:02}-{'c' * 47}" for n in range(1, 7)]
CHAIN = XQS + "\\" + "\\".join(CHAIN_PARTS)
LINK = XQS + "\\Oshared"
OTHER = "C:\\Other"  # another product's folder, outside the suite's
LINK_TARGET = OTHER + "\\Shared"
NAMED_DIRS = [XQS + "\\\u03a9dir", XQS + "\\\u03a9shared", XQS + "\\" + CHAIN_PARTS[0]]
NAMED_FILES = [
    XQS + "\\\u65e5\u672c.txt",          # 日本.txt
    XQS + "\\\u03a9mega.txt",            # Ωmega.txt
    XQS + "\\Omega.txt",
    XQS + "\\\u03a9dir\\x.txt",          # Ωdir
    CHAIN + "\\bottom.txt",
    XQS + "\\\u03a9shared\\x.txt",       # Ωshared, beside the link Oshared
]
TARGET_FILES = [LINK_TARGET + "\\Keep.txt", LINK_TARGET + "\\Deep\\Keep2.txt"]
NEWER = "C:\\LOGS\\OtherProduct.log"
LOCKED = "C:\\Program Files\\Pelliton\\Locked.dll"
# Another product's files where -b C: must not write.
OTHERS_AT_ROOT = ["C:\\restore.cmd", "C:\\manifest.txt"]
RUN_DIR = "C:\\run"
REPORT = "C:\\report.jsonl"
# What only the bundle writes, and so must not appear in C:\.
BUNDLE_NAMES = ["journal.txt", "manifest.txt", "restore.cmd", "restore-acl.ps1", "Pellsweep64.exe", "steps",
                "files"]

ENUM_ROOT = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\Root"
KZDGRAB = ENUM_ROOT + "\\LEGACY_KZDGRAB"
KZDGRAB_KEYS = {
    KZDGRAB: {"NextInstance": "dword:00000001"},
    KZDGRAB + "\\0000": {"Service": '"KZDGrab"', "Legacy": "dword:00000001", "DeviceDesc": '"KZDGrab"'},
}

# -l or -j naming a file of the bundle: refused before anything is done.
REFUSED_RUNS = [
    ["-e", "-b", RUN_DIR + "\\undo", "-j", RUN_DIR + "\\undo\\journal.txt", "-c"],
    ["-e", "-b", RUN_DIR + "\\undo", "-j", RUN_DIR + "\\undo\\restore.cmd", "-c"],
    ["-e", "-b", RUN_DIR + "\\undo", "-l", RUN_DIR + "\\undo\\restore.cmd", "-c"],
]

# The changes the machine refuses: the file in use, whose deletion waits for the restart, and
# its folder; under Wine also the link, whose removal acts on its target, and its folder.
REFUSED = sorted([("delete file", LOCKED), ("remove directory", "C:\\Program Files\\Pelliton"),
                  ("remove directory", LINK), ("remove directory", XQS)])
ABSENT = (2, 3)  # ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND


# ---------------------------------------------------------------- helpers


def unix(prefix, dos):
    return wine_runner.resolve(prefix.drive_c, dos)[0]


def content(dos, size=600):
    """Bytes of a seeded file: its own path first, so that no two files are alike."""
    head = f"seeded for {dos}\r\n".encode("utf-8")
    body = hashlib.sha256(head).digest() * (size // 32 + 1)
    return head + body[:size]


def write(prefix, dos, data):
    path, _ = wine_runner.resolve(prefix.drive_c, dos, create_dirs=True)
    with open(path, "wb") as handle:
        handle.write(data)


def read(path):
    with open(path, "rb") as handle:
        return handle.read()


def snapshot(prefix, roots):
    """Every entry below the DOS roots, by its exact DOS path: a link and its target, a
    directory, or a file and its bytes. Links are not followed."""
    entries = {}
    for root in roots:
        top = unix(prefix, root)
        if not os.path.lexists(top):
            continue
        stack = [(top, root)]
        while stack:
            path, dos = stack.pop()
            mode = os.lstat(path).st_mode
            if stat.S_ISLNK(mode):
                entries[dos] = ("link", os.readlink(path))
            elif stat.S_ISDIR(mode):
                entries[dos] = ("dir",)
                stack += [(os.path.join(path, name), dos + "\\" + name) for name in os.listdir(path)]
            else:
                entries[dos] = ("file", read(path))
    return entries


def described(entry):
    if entry is None or entry[0] != "file":
        return entry
    return ("file", f"{len(entry[1])} bytes", hashlib.sha256(entry[1]).hexdigest()[:12])


def changes(before, after):
    return [f"{dos}: {described(before.get(dos))} -> {described(after.get(dos))}"
            for dos in sorted(set(before) | set(after)) if before.get(dos) != after.get(dos)]


def journal(bundle):
    """The records of a bundle's journal.txt (UTF-16LE with BOM), each as its fields."""
    path = os.path.join(bundle, "journal.txt")
    if not os.path.exists(path):
        return []
    text = read(path).decode("utf-16-le", "replace").lstrip("\ufeff")
    return [line.split("|")[:-1] for line in text.split("\r\n") if line.endswith("|.")]


def in_bundle(bundle, name):
    """The Unix path of a bundle file the journal names (files\\NNNNN\\NNNNNNNN.dat)."""
    return os.path.join(bundle, *name.split("\\"))


def plain(recorded):
    """A journal path without its \\\\?\\ prefix."""
    return recorded[4:] if recorded.startswith("\\\\?\\") else recorded


def console_lines(data):
    return data.decode("latin-1").replace("\r\n", "\n").split("\n")


def export_key(prefix, work, key):
    """The key's tree as regedit exports it, every name spelt as the registry holds it:
    {key path: {value name: data text}}."""
    export = os.path.join(work, "key.reg")
    if os.path.exists(export):
        os.remove(export)
    text = wine_runner.export_key(prefix, export, key)
    sections = {}
    current = None
    for line in wine_runner.reg_lines(text):
        if line.startswith("[") and line.endswith("]"):
            current = sections.setdefault(line[1:-1], {})
        elif current is not None and line.startswith('"') and '"=' in line:
            current[line[1:line.index('"=')]] = line[line.index('"=') + 2:]
    return sections


def kzdgrab_state(sections):
    """The sections at or below LEGACY_KZDGRAB in any letter case, as exported."""
    return {key: values for key, values in sections.items()
            if key.upper() == KZDGRAB.upper() or key.upper().startswith(KZDGRAB.upper() + "\\")}


def behind_link(entries):
    return {dos: entry for dos, entry in entries.items()
            if dos.upper() == OTHER.upper() or dos.upper().startswith(OTHER.upper() + "\\")}


def written_at_root(prefix):
    """What only a bundle writes, found in C:\\ (where another product keeps its own restore.cmd)."""
    return [dos for dos in ("C:\\" + name for name in BUNDLE_NAMES)
            if dos not in OTHERS_AT_ROOT and os.path.lexists(unix(prefix, dos))]


def run_program(prefix, out, name, args, exe, cwd=None):
    result = prefix.wine([exe] + args, cwd=cwd, check=False, what=f"the program ({name})")
    with open(os.path.join(out, f"{name}-console.txt"), "wb") as handle:
        handle.write(result.stdout + result.stderr)
    return result


def run_restore(prefix, out, name, script):
    """restore.cmd under Wine's cmd, once: its output and status."""
    result = prefix.wine(["cmd", "/c", script], check=False, what=script)
    with open(os.path.join(out, f"{name}-output.txt"), "wb") as handle:
        handle.write(result.stdout + result.stderr)
    return result


def read_report(path, failures):
    if not os.path.exists(path):
        failures.append("the run wrote no run report")
        return []
    return [json.loads(line) for line in read(path).decode("utf-8").splitlines() if line.strip()]


def used_bytes(path):
    info = os.statvfs(path)
    return (info.f_blocks - info.f_bfree) * info.f_frsize


# ---------------------------------------------------------------- full volume


def full_volume(options, failures):
    out = os.path.join(os.path.abspath(options.out), "full-volume")
    volume = os.path.join(out, "work", "volume")
    # A run killed outright leaves its volume mounted, and the folder could not be emptied.
    if os.path.ismount(volume):
        subprocess.run(["umount", volume], check=True, capture_output=True)
    work, prefix = wine_runner.fresh_prefix(options.base, out)
    exe = os.path.abspath(options.exe)
    os.makedirs(volume)
    # Mounting needs root, as the test runs here.
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=16m,mode=0755", "pellsweep-d", volume], check=True,
                   capture_output=True)
    try:
        prefix.boot()
        os.symlink(volume, os.path.join(prefix.path, "dosdevices", "d:"))

        # The bundle's own files, measured by a run that has no file to save.
        measured = run_program(prefix, out, "measure", ["-e", "-b", "D:\\measure", "-c"], exe)
        if measured.returncode != 0 or not os.path.isfile(os.path.join(volume, "measure", "restore.cmd")):
            failures.append(f"the measuring run on D: exited {measured.returncode} and made no bundle")
            return
        fixed = used_bytes(volume)
        shutil.rmtree(os.path.join(volume, "measure"))
        size = (fixed + PAGE - 1) // PAGE * PAGE + ROOM_PAGES * PAGE
        subprocess.run(["mount", "-o", f"remount,size={size}", volume], check=True, capture_output=True)
        print(f"D: holds {size} bytes: {fixed} for the bundle's own files, {ROOM_PAGES} pages more")

        seeded = {}
        for number, dos in enumerate(FULL_FILES):
            seeded[dos] = content(dos, 1500 + number * 20)
            write(prefix, dos, seeded[dos])

        result = run_program(prefix, out, "run", ["-e", "-b", "D:\\undo", "-c"], exe)
        bundle = os.path.join(volume, "undo")
        records = journal(bundle)
        copies = {plain(r[2]).upper(): in_bundle(bundle, r[1]) for r in records if r[0] == "c"}
        lines = console_lines(result.stdout)
        left_lines = [line for line in lines if line.startswith("Left in place ")]
        if result.returncode != 1:
            failures.append(f"full volume: the run exited {result.returncode}, wanted 1")
        stayed, saved = [], []
        for dos in FULL_FILES:
            path = unix(prefix, dos)
            if os.path.exists(path):
                stayed.append(dos)
                if read(path) != seeded[dos]:
                    failures.append(f"full volume: {dos} stayed with other content")
                wanted = f"Left in place {dos}: its backup could not be written ("
                if not any(line.startswith(wanted) and line.endswith(")") for line in left_lines):
                    failures.append(f"full volume: {dos} stayed, and the console has no line {wanted!r}...")
                continue
            copy = copies.get(dos.upper())
            if copy is None or not os.path.exists(copy):
                failures.append(f"full volume: {dos} is gone and its copy is not in the bundle")
            elif read(copy) != seeded[dos]:
                failures.append(f"full volume: the bundle's copy of {dos} ({copy}) has other content")
            else:
                saved.append(dos)
        for line in left_lines:
            if not any(line.startswith(f"Left in place {dos}:") for dos in stayed):
                failures.append(f"full volume: the console says {line!r}, but that file is gone")
        if not stayed or not saved:
            failures.append(f"full volume: {len(saved)} files went into the bundle and {len(stayed)} "
                            f"stayed; the volume should hold a part of them")
        print(f"full volume: {len(saved)} files in the bundle, {len(stayed)} left in place")
        pending = wine_runner.export_pending(prefix, work).splitlines()
        for entry in pending:
            if not entry.upper().startswith("\\??\\") or entry[4:].upper() not in copies:
                failures.append(f"full volume: {entry} is scheduled for the restart without a copy in the bundle")

        restored = run_restore(prefix, out, "restore", "D:\\undo\\restore.cmd")
        if restored.returncode != 0:
            failures.append(f"full volume: restore.cmd exited {restored.returncode}, wanted 0")
        after = {dos: entry for dos, entry in snapshot(prefix, [ARCHIVE]).items() if entry[0] != "dir"}
        for line in changes({dos: ("file", data) for dos, data in seeded.items()}, after):
            failures.append("full volume, after restore.cmd: " + line)
    finally:
        prefix.shutdown()
        unmounted = subprocess.run(["umount", volume], capture_output=True)
        if unmounted.returncode != 0:
            # Something still holds it: detach it now, and let the test fail.
            subprocess.run(["umount", "-l", volume], capture_output=True)
            failures.append("full volume: D: could not be unmounted: " + unmounted.stderr.decode("latin-1").strip())
        if not options.keep_prefix:
            shutil.rmtree(work, ignore_errors=True)


# ---------------------------------------------------------------- the shared prefix


def seed_registry(prefix, work):
    lines = ["Windows Registry Editor Version 5.00", ""]
    for key, values in KZDGRAB_KEYS.items():
        lines.append(f"[{key}]")
        lines += [f'"{name}"={data}' for name, data in values.items()]
        lines.append("")
    reg = os.path.join(work, "kzdgrab.reg")
    with open(reg, "wb") as handle:
        handle.write(b"\xff\xfe" + ("\r\n".join(lines) + "\r\n").encode("utf-16-le"))
    prefix.wine(["regedit", "/s", wine_runner.unix_to_z(reg)], what="regedit /s kzdgrab.reg")


def lock(prefix, work, locker, dos):
    ready, release = os.path.join(work, "locked.ready"), os.path.join(work, "locked.release")
    prefix.release_files.append(release)
    wine_runner.start_ready(prefix, [locker, dos, wine_runner.unix_to_z(ready), wine_runner.unix_to_z(release)],
                            ready, f"locker.exe for {dos}", os.path.join(work, "locker.out"))


def pending(prefix, work):
    return wine_runner.export_pending(prefix, work).splitlines()


def shared_prefix(options, failures):
    out = os.path.join(os.path.abspath(options.out), "promise")
    work, prefix = wine_runner.fresh_prefix(options.base, out)
    exe = os.path.abspath(options.exe)
    watched = [XQS, OTHER, "C:\\LOGS", "C:\\Program Files\\Pelliton", RUN_DIR] + OTHERS_AT_ROOT
    try:
        prefix.boot()
        for dos in NAMED_FILES + TARGET_FILES + [NEWER, LOCKED]:
            write(prefix, dos, content(dos))
        os.makedirs(unix(prefix, RUN_DIR))
        write(prefix, OTHERS_AT_ROOT[0], b"@echo off\r\nrem another product's restore script\r\n")
        write(prefix, OTHERS_AT_ROOT[1], b"another product's manifest\r\n")
        link = unix(prefix, LINK)
        os.symlink(os.path.relpath(unix(prefix, LINK_TARGET), os.path.dirname(link)), link)
        if len(CHAIN + "\\bottom.txt") <= 260:
            raise wine_runner.ScenarioError("the chain is not longer than 260 characters")
        seed_registry(prefix, work)
        lock(prefix, work, os.path.join(options.tools, "locker.exe"), LOCKED)
        before = snapshot(prefix, watched)

        # -l or -j naming a file of the bundle: nothing is done.
        for number, args in enumerate(REFUSED_RUNS, 1):
            result = run_program(prefix, out, f"refused-{number}", args, exe)
            named = args[-2]
            if result.returncode != 87:
                failures.append(f"{' '.join(args)} exited {result.returncode}, wanted 87")
            if named.encode("latin-1") not in result.stdout:
                failures.append(f"{' '.join(args)}: the console does not name {named}")
        for line in changes(before, snapshot(prefix, watched)):
            failures.append("a refused run changed " + line)
        if pending(prefix, work):
            failures.append("a refused run scheduled deletions at the restart")
        keys_before = kzdgrab_state(export_key(prefix, work, ENUM_ROOT))
        if keys_before != KZDGRAB_KEYS:
            failures.append(f"LEGACY_KZDGRAB after the refused runs (or the seeding): {keys_before}")

        # -b C: from C:\run: the bundle is the current directory of drive C.
        result = run_program(prefix, out, "run", ["-e", "-b", "C:", "-j", REPORT, "-c"], exe,
                             cwd=unix(prefix, RUN_DIR))
        bundle = unix(prefix, RUN_DIR)
        after_run = snapshot(prefix, watched)
        pending_after_run = pending(prefix, work)
        keys_after_run = kzdgrab_state(export_key(prefix, work, ENUM_ROOT))
        if os.path.isdir(bundle):
            shutil.copytree(bundle, os.path.join(out, "bundle"), symlinks=True)
        if os.path.exists(unix(prefix, REPORT)):
            shutil.copyfile(unix(prefix, REPORT), os.path.join(out, "report.jsonl"))

        # The status: 1, for the removals Wine refuses and for nothing else.
        if result.returncode != 1:
            failures.append(f"the run exited {result.returncode}, wanted 1 (the link Wine cannot remove)")
        report = read_report(unix(prefix, REPORT), failures)
        refused = sorted((c["action"], c["target"]) for c in report
                         if c.get("record") == "change" and not c["succeeded"] and c["result"] not in ABSENT)
        if refused != REFUSED:
            failures.append(f"the run refused {refused}, wanted {REFUSED}")

        # The bundle went into C:\run; another product's files in C:\ stayed.
        held = sorted(os.listdir(bundle))
        for name in ["journal.txt", "manifest.txt", "restore.cmd", "Pellsweep64.exe", "files"]:
            if name not in held:
                failures.append(f"{RUN_DIR} lacks the bundle's {name}: it holds {held}")
        if "Pellsweep64.exe" in held and read(os.path.join(bundle, "Pellsweep64.exe")) != read(exe):
            failures.append("the bundle's Pellsweep64.exe is not a copy of the program")
        for dos in written_at_root(prefix):
            failures.append(f"-b C: wrote {dos}")
        for dos in OTHERS_AT_ROOT:
            if after_run.get(dos) != before.get(dos):
                failures.append(f"-b C: changed another product's {dos}")

        # The suite's names went; the link stays under Wine, and what it leads to is untouched.
        for dos in NAMED_FILES + NAMED_DIRS + [NEWER]:
            if dos in after_run:
                failures.append(f"not removed by the run: {dos}")
        if after_run.get(LINK) != before[LINK]:
            failures.append(f"the link {LINK} is {after_run.get(LINK)}, was {before[LINK]}")
        for line in changes(behind_link(before), behind_link(after_run)):
            failures.append("the run changed what the link leads to: " + line)
        if keys_after_run:
            failures.append(f"LEGACY_KZDGRAB was not removed: {sorted(keys_after_run)}")

        # The file in use: scheduled without a copy, as manifest.txt says.
        if "\\??\\" + LOCKED not in pending_after_run:
            failures.append(f"{LOCKED} is not scheduled for the restart: {pending_after_run}")
        records = journal(bundle)
        if ["s", "\\\\?\\" + LOCKED] not in records:
            failures.append(f"the journal does not record the scheduled deletion of {LOCKED}")
        manifest = read(os.path.join(bundle, "manifest.txt")).decode("latin-1") \
            if os.path.exists(os.path.join(bundle, "manifest.txt")) else ""
        if LOCKED not in manifest:
            failures.append(f"manifest.txt does not name {LOCKED}, deleted at the restart without a copy")

        # A newer file where the old one would go back.
        old = [in_bundle(bundle, r[1]) for r in records if r[0] == "f" and plain(r[2]).upper() == NEWER.upper()]
        if len(old) != 1 or not os.path.exists(old[0]) or read(old[0]) != before[NEWER][1]:
            failures.append(f"the bundle holds no copy of {NEWER} as it was: {old}")
        newer = b"written after the run by another product\r\n"
        write(prefix, NEWER, newer)

        restored = run_restore(prefix, out, "restore", RUN_DIR + "\\restore.cmd")
        after = snapshot(prefix, watched)
        lines = console_lines(restored.stdout + restored.stderr)
        if restored.returncode != 1:
            failures.append(f"restore.cmd exited {restored.returncode}, wanted 1 (the newer {NEWER})")
        wanted = f"Not restored {NEWER}: something newer stands there"
        if wanted not in lines:
            failures.append(f"restore.cmd does not say {wanted!r}")
        for line in lines:
            if (line.startswith("Not restored ") and line != wanted) or line.startswith("Unable to restore "):
                failures.append(f"restore.cmd says {line!r}")
        if after.get(NEWER) != ("file", newer):
            failures.append(f"restore.cmd wrote over the newer {NEWER}")
        if len(old) == 1 and (not os.path.exists(old[0]) or read(old[0]) != before[NEWER][1]):
            failures.append(f"the old copy of {NEWER} is no longer in the bundle as it was")

        # Everything else as it was before the run, by exact name and content.
        ignored = {NEWER}
        ignored.update(dos for dos in after if dos.upper().startswith(RUN_DIR.upper() + "\\"))
        for line in changes({d: e for d, e in before.items() if d not in ignored},
                            {d: e for d, e in after.items() if d not in ignored}):
            failures.append("after restore.cmd: " + line)
        for dos in written_at_root(prefix):
            failures.append(f"restore.cmd wrote {dos}")
        keys_after = kzdgrab_state(export_key(prefix, work, ENUM_ROOT))
        if keys_after != keys_before:
            failures.append(f"after restore.cmd, the key reads {keys_after}, was {keys_before}")
        pending_after = pending(prefix, work)
        if "\\??\\" + LOCKED in pending_after:
            failures.append(f"restore.cmd left {LOCKED} scheduled for deletion at the restart")
        if f"No longer deleted at the restart: {LOCKED}" not in lines:
            failures.append(f"restore.cmd does not say that {LOCKED} is no longer deleted at the restart")
    finally:
        prefix.shutdown()
        if not options.keep_prefix:
            shutil.rmtree(work, ignore_errors=True)


def run(options):
    failures = []
    # Each part on its own prefix: one that cannot be set up does not keep the other from running.
    for part in (full_volume, shared_prefix):
        try:
            part(options, failures)
        except (wine_runner.ScenarioError, subprocess.TimeoutExpired, subprocess.CalledProcessError) as error:
            failures.append(f"{part.__name__}: could not run under Wine: {error}")
    return failures


def main():
    return wine_runner.check_main(__doc__, run, "name", ["--exe", "--tools"])


if __name__ == "__main__":
    sys.exit(main())
