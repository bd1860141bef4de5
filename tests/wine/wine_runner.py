#!/usr/bin/env python3
"""Runs one scenario directory under Wine and writes the same output layout as
pellsweep-sim: console.txt, exit.txt, tree.txt, pending.txt, registry.reg (all of
HKEY_LOCAL_MACHINE), logs/ and, when the run wrote one, wmiclean.log.

Each run works on its own copy of a base prefix, so scenarios never see each
other's files or registry, and the copy's wineserver is always ended at the end.

    wine_runner.py --base PREFIX --exe Pellsweep64.exe --locker locker.exe [--runs FILE] SCENARIO OUT

With --runs the program runs once per line of FILE in the same prefix (see
run_scenario for what each run leaves).
"""

import argparse
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import time

WINE = os.environ.get("PELLSWEEP_WINE", "/usr/lib/wine/wine64")
WINESERVER = os.environ.get("PELLSWEEP_WINESERVER", "/usr/lib/wine/wineserver")

SESSION_MANAGER = r"HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Session Manager"
PENDING_VALUE = "PendingFileRenameOperations"

# Generous bounds so that a hung run (a message box nobody closes, a locker that
# never starts) fails the test with a message instead of blocking CTest.
STEP_TIMEOUT = 120
READY_TIMEOUT = 60
# Seconds the prefix's wineserver outlives its last program.
SERVER_LINGER = 20
# Now and then Wine fails to start a process: the new process ends before it is set
# up, and start.exe, through which Wine starts a program named on its command line,
# says this. None of the program ran, so it is started again.
NOT_STARTED = b"Application could not be started"
START_ATTEMPTS = 3


class ScenarioError(Exception):
    pass


# ---------------------------------------------------------------- scenario files


def parse_files(path):
    """files.txt (UTF-8): entries (kind, attrs, dos path, link target or None),
    the watched roots and the Windows directory the scenario names (None when it
    names none). Unix names in UTF-8 are Wine's Unicode names."""
    entries, watches, windir = [], [], None
    if not os.path.exists(path):
        return entries, watches, windir
    with open(path, encoding="utf-8") as handle:
        for number, raw in enumerate(handle, 1):
            line = raw.rstrip("\r\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            kind, _, rest = line.partition(" ")
            if kind == "watch":
                watches.append(rest.strip())
                continue
            if kind == "windir":
                windir = rest.strip()
                continue
            attrs, _, dos = rest.partition(" ")
            dos = dos.strip()
            target = None
            if kind == "link":
                dos, _, target = dos.partition(" => ")
                if not target:
                    raise ScenarioError(f"{path}:{number}: a link needs ' => <target>': {line!r}")
            if kind not in ("dir", "file", "locked", "link") or not dos:
                raise ScenarioError(f"{path}:{number}: cannot read entry: {line!r}")
            if attrs != "-" and (not attrs or set(attrs) - set("RHSA")):
                raise ScenarioError(f"{path}:{number}: attributes must be '-' or letters of RHSA: {line!r}")
            entries.append((kind, "" if attrs == "-" else attrs, dos, target))
    return entries, watches, windir


def check_wmi_list(path):
    """wmi.txt may only name Wine's own WMI limits (fault lines), which the
    simulator then shares; WMI classes and instances cannot be seeded here."""
    if not os.path.exists(path):
        return
    with open(path, encoding="ascii") as handle:
        for number, raw in enumerate(handle, 1):
            line = raw.strip()
            if line and not line.startswith("#") and not line.startswith("fault "):
                raise ScenarioError(f"{path}:{number}: WMI objects cannot be seeded under Wine: {line!r}")


# Scenario files that describe what Wine cannot build, and why. A scenario's
# Wine view leaves them out; its wmi.txt is replaced by wine-wmi.txt when the
# scenario has one (the WMI objects then serve the simulator alone).
WINE_CANNOT_BUILD = {
    "devices.txt": "Wine's setup API cannot create root-enumerated devices",
    "security.txt": "regedit cannot set a key's owner or DACL",
}
WINE_WMI = "wine-wmi.txt"


def wine_view(scenario, dest):
    """Copies the scenario to dest as Wine can build it. Returns dest and the
    notes on what was left out (empty when the scenario is its own view)."""
    notes = []
    if os.path.exists(dest):
        shutil.rmtree(dest)
    os.makedirs(dest)
    for name in sorted(os.listdir(scenario)):
        source = os.path.join(scenario, name)
        if name in WINE_CANNOT_BUILD:
            notes.append(f"{name} left out: {WINE_CANNOT_BUILD[name]}")
            continue
        if name == WINE_WMI:
            continue
        if name == "wmi.txt" and os.path.exists(os.path.join(scenario, WINE_WMI)):
            shutil.copyfile(os.path.join(scenario, WINE_WMI), os.path.join(dest, name))
            notes.append(f"wmi.txt replaced by {WINE_WMI}: WMI classes and instances cannot be seeded under Wine")
            continue
        if os.path.isdir(source):
            shutil.copytree(source, os.path.join(dest, name))
        else:
            shutil.copyfile(source, os.path.join(dest, name))
    return dest, notes


def parse_args_file(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding="ascii") as handle:
        return [line.rstrip("\r\n") for line in handle if line.rstrip("\r\n") != ""]


def log_paths(args, option="-l"):
    """The DOS paths named by -l (or another option taking a path), the way the program reads its arguments."""
    paths = []
    i = 0
    while i < len(args):
        if args[i] == option and i + 1 < len(args):
            paths.append(args[i + 1])
            i += 1
        i += 1
    return paths


def registry_entries(reg_path):
    """(key, value name) for each value that registry.reg sets; (key, None) for
    a key it creates without values. Deletions are left out."""
    entries = []
    key = None
    with open(reg_path, encoding="ascii") as handle:
        for line in handle:
            line = line.strip()
            if line.startswith("["):
                key = line[1:-1] if line.endswith("]") and not line.startswith("[-") else None
                if key:
                    entries.append((key, None))
            elif key and line.startswith('"') and '"=' in line and not line.endswith('"=-'):
                name = line[1:line.index('"=')].replace('\\\\', '\\').replace('\\"', '"')
                if entries[-1] == (key, None):
                    entries.pop()
                entries.append((key, name))
            elif key and line.startswith("@=") and line != "@=-":
                if entries[-1] == (key, None):
                    entries.pop()
                entries.append((key, ""))
    return entries


# ---------------------------------------------------------------- DOS paths in a prefix


def split_dos(dos):
    """'C:\\a\\b' -> ['a', 'b']; only drive C: lives in drive_c."""
    if len(dos) < 2 or dos[1] != ":" or dos[0].upper() != "C":
        raise ScenarioError(f"only paths on drive C: are supported: {dos!r}")
    return [part for part in dos[2:].replace("/", "\\").split("\\") if part]


def resolve(drive_c, dos, create_dirs=False):
    """Unix path of a DOS path, matching existing names case-insensitively the
    way Wine looks them up (C:\\WINDOWS is the prefix's 'windows' directory).
    Returns (unix path, list of on-disk names)."""
    current = drive_c
    names = []
    parts = split_dos(dos)
    for index, part in enumerate(parts):
        match = None
        if os.path.isdir(current):
            if os.path.lexists(os.path.join(current, part)):
                match = part
            else:
                for name in os.listdir(current):
                    if name.upper() == part.upper():
                        match = name
                        break
        name = match or part
        current = os.path.join(current, name)
        names.append(name)
        if create_dirs and index < len(parts) - 1 and not os.path.isdir(current):
            os.mkdir(current)
    return current, names


def dos_of(names):
    return "C:\\" + "\\".join(names) if names else "C:\\"


def unix_to_z(path):
    """A unix path as Wine sees it through drive Z:."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


# ---------------------------------------------------------------- Wine


class Prefix:
    def __init__(self, base, path):
        self.path = path
        self.drive_c = os.path.join(path, "drive_c")
        self.base = base
        self.env = dict(os.environ)
        self.env.update(
            WINEPREFIX=path,
            WINEDEBUG="-all",
            WINEDLLOVERRIDES="mscoree,mshtml=",
        )
        # No display: nothing may open a window, and a stray one must not find an X server.
        self.env.pop("DISPLAY", None)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.background = []
        self.release_files = []

    def boot(self):
        if os.path.exists(self.path):
            self.end_server()
            shutil.rmtree(self.path)
        subprocess.run(["cp", "-a", self.base, self.path], check=True)
        # A wineserver is found by the device and inode of its prefix. A prefix deleted
        # while its server still ran (by a run that was killed) may have left a server
        # under this new directory's inode, holding another registry and another drive C:
        # it is ended before anything here talks to it.
        self.end_server()
        # The server is started here, and its helper processes with the first
        # program, so that none of them inherits the pipes of a later call: a
        # reader of a program's output would otherwise wait for them to exit.
        # If this script is killed before shutdown(), the server still ends by
        # itself a while after its last program.
        self.start_server(["cmd", "/c", "exit"])

    def start_server(self, first):
        subprocess.run([WINESERVER, f"-p{SERVER_LINGER}"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, timeout=60)
        # Its output goes nowhere (see boot), so a start that Wine failed shows only as a
        # status other than 0: none of the program ran, and it is started again.
        for attempt in range(START_ATTEMPTS):
            result = subprocess.run([WINE] + first, env=self.env, cwd=self.drive_c, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=STEP_TIMEOUT)
            if result.returncode == 0:
                return
            print(f"Wine could not start {' '.join(first)} (status {result.returncode}); starting it again",
                  file=sys.stderr)
        raise ScenarioError(f"{' '.join(first)} failed with exit {result.returncode}, {START_ATTEMPTS} times")

    def restart(self):
        """Windows' restart, as far as the prefix has one: every process ends (the lockers
        let go of their files), then wineboot -r carries out PendingFileRenameOperations."""
        self.end_server()
        for process, log in self.background:
            process.wait(timeout=30)
            log.close()
        self.background = []
        self.start_server(["wineboot", "-r"])

    def end_server(self):
        """Ends the prefix's wineserver and its processes, and waits until the server is
        gone: the prefix may be deleted next, and its inode reused by the next test's
        prefix, which must not find this server still answering for it."""
        for option in ("-k", "-w"):
            subprocess.run([WINESERVER, option], env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                           timeout=60)

    def wine(self, args, cwd=None, check=True, what=None, env=None):
        for attempt in range(START_ATTEMPTS):
            result = subprocess.run(
                [WINE] + args,
                env=env or self.env,
                cwd=cwd or self.drive_c,
                stdin=subprocess.DEVNULL,
                capture_output=True,
                timeout=STEP_TIMEOUT,
            )
            if result.returncode == 0 or not result.stdout.startswith(NOT_STARTED):
                break
            print(f"Wine could not start {what or ' '.join(args)}; starting it again", file=sys.stderr)
        if check and result.returncode != 0:
            raise ScenarioError(
                f"{what or ' '.join(args)} failed with exit {result.returncode}\n"
                f"stdout:\n{result.stdout.decode('latin-1')}\nstderr:\n{result.stderr.decode('latin-1')}"
            )
        return result

    def start(self, args, log_path):
        log = open(log_path, "wb")
        process = subprocess.Popen(
            [WINE] + args, env=self.env, cwd=self.drive_c, stdin=subprocess.DEVNULL, stdout=log, stderr=log
        )
        self.background.append((process, log))
        return process

    def shutdown(self):
        # Let the lockers close their files and exit, then end everything else.
        for release in self.release_files:
            open(release, "w").close()
        for process, _ in self.background:
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass
        if os.path.exists(self.path):
            self.end_server()
        for process, log in self.background:
            try:
                process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
            log.close()
        self.background = []


def fresh_prefix(base, out):
    """An empty output directory out with work/ in it, and a copy of the base prefix
    to be made in work/prefix: (work directory, prefix)."""
    if os.path.exists(out):
        shutil.rmtree(out)
    work = os.path.join(os.path.abspath(out), "work")
    os.makedirs(work)
    return work, Prefix(base, os.path.join(work, "prefix"))


def run_batch(prefix, work, name, lines):
    """Runs cmd lines from one batch file: one Wine start instead of one per line."""
    batch = os.path.join(work, name)
    with open(batch, "w", newline="\r\n") as handle:
        handle.write("@echo off\n")
        for line in lines:
            handle.write(line + "\n")
    return prefix.wine(["cmd", "/c", unix_to_z(batch)], what=name)


def import_registry(prefix, work, reg_path):
    # A version 5.00 file is UTF-16 on Windows, and its hex(2) and hex(7) data
    # are UTF-16 bytes. Wine's regedit reads those as ANSI bytes when the file
    # is ANSI, so the ASCII scenario file is handed to it as UTF-16.
    with open(reg_path, encoding="ascii") as handle:
        text = handle.read().replace("\r\n", "\n").replace("\n", "\r\n")
    unicode_path = os.path.join(work, "registry-utf16.reg")
    with open(unicode_path, "wb") as handle:
        handle.write(b"\xff\xfe" + text.encode("utf-16-le"))
    prefix.wine(["regedit", "/s", unix_to_z(unicode_path)], what="regedit /s registry.reg")
    # regedit /s reports nothing, so check that every key it should create is there:
    # in one export of the machine, and what that lacks with reg query (called directly:
    # Wine's reg misreads a quoted key handed on by cmd).
    exported = parse_reg(export_machine(prefix, work))
    missing = []
    for key, name in registry_entries(reg_path):
        found = exported.get(key.upper())
        if found is not None and (name is None or name.upper() in found):
            continue
        query = ["reg", "query", key] + ([] if name is None else ["/ve"] if name == "" else ["/v", name])
        # Asked twice before it counts as missing: on a loaded machine a single
        # reg query has been seen to fail for a value that is there.
        if prefix.wine(query, check=False).returncode != 0 and prefix.wine(query, check=False).returncode != 0:
            missing.append(key if name is None else f"{key} value {name or '(default)'}")
    if missing:
        raise ScenarioError("registry.reg was not imported, these are missing:\n" + "\n".join(missing))


def check_windows_directory(prefix, windir):
    # The prefix's Windows directory is fixed; a scenario naming another one
    # (or the same with other case, which the program would print) cannot run here.
    shown = prefix.wine(["cmd", "/c", "echo %windir%"], what="echo %windir%").stdout.decode("latin-1").strip()
    if shown != windir:
        raise ScenarioError(f"the scenario's Windows directory is {windir}, Wine's is {shown}")


def seed_files(prefix, work, entries):
    attrib_lines = []
    verify = []
    for kind, attrs, dos, target in entries:
        if kind == "link":
            # A Unix symbolic link to a directory, which Wine reports as a reparse point.
            if attrs:
                raise ScenarioError(f"link attributes cannot be reproduced under Wine: {dos}")
            unix, _ = resolve(prefix.drive_c, dos, create_dirs=True)
            target_unix, _ = resolve(prefix.drive_c, target)
            os.symlink(os.path.relpath(target_unix, os.path.dirname(unix)), unix)
            continue
        if kind == "dir" and attrs:
            # Wine keeps no read-only or archive state on directories: a
            # scenario that needs one cannot be reproduced here.
            raise ScenarioError(f"directory attributes cannot be reproduced under Wine: {dos}")
        unix, _ = resolve(prefix.drive_c, dos, create_dirs=True)
        if kind == "dir":
            os.makedirs(unix, exist_ok=True)
        else:
            with open(unix, "w") as handle:
                handle.write(f"seeded by the test for {dos}\r\n")
        # Wine stores R as the unix write bits and H/S as an extended attribute,
        # but reports every plain file as archive: A cannot be cleared there.
        # cmd's attrib takes one change per call under Wine.
        for letter in attrs:
            if letter != "A":
                attrib_lines.append(f'attrib +{letter} "{dos}"')
        if kind != "dir" and set(attrs) - set("A"):
            verify.append((dos, set(attrs) - set("A")))
    if attrib_lines:
        run_batch(prefix, work, "attributes.bat", attrib_lines)
        output = run_batch(prefix, work, "check-attributes.bat", [f'attrib "{dos}"' for dos, _ in verify])
        shown = output.stdout.decode("latin-1").splitlines()
        for dos, wanted in verify:
            # attrib prints the flags, then the path: "A    HR     C:\\dir\\file".
            line = next((line for line in shown if line.upper().endswith(dos.upper())), None)
            flags = set(line[: len(line) - len(dos)].upper()) & set("RHS") if line else None
            if flags != wanted:
                raise ScenarioError(f"attributes of {dos} after seeding: {line!r}, wanted {''.join(sorted(wanted))}")


def lock_files(prefix, work, locker, entries):
    for index, (kind, _, dos, _) in enumerate(entries):
        if kind != "locked":
            continue
        ready = os.path.join(work, f"locked-{index}.ready")
        release = os.path.join(work, f"locked-{index}.release")
        prefix.release_files.append(release)
        start_ready(prefix, [locker, dos, unix_to_z(ready), unix_to_z(release)], ready,
                    f"locker.exe for {dos}", os.path.join(work, f"locker-{index}.out"))


# ---------------------------------------------------------------- services and processes

HELPER_DIR = "pst"  # C:\pst holds the helper executables under their test names


def read_list(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding="ascii") as handle:
        return [line.strip() for line in handle if line.strip() and not line.lstrip().startswith("#")]


def start_ready(prefix, args, ready, what, output):
    """Starts a helper in the background and waits until it has made its ready file."""
    for attempt in range(START_ATTEMPTS):
        process = prefix.start(args, output)
        deadline = time.monotonic() + READY_TIMEOUT
        while not os.path.exists(ready):
            if process.poll() is not None:
                with open(output, "rb") as handle:
                    text = handle.read()
                if text.startswith(NOT_STARTED) and attempt + 1 < START_ATTEMPTS:
                    print(f"Wine could not start {what}; starting it again", file=sys.stderr)
                    break
                raise ScenarioError(f"{what} exited with {process.returncode}:\n" + text.decode("latin-1"))
            if time.monotonic() > deadline:
                raise ScenarioError(f"{what} did not start within {READY_TIMEOUT} s")
            time.sleep(0.05)
        else:
            return process


def start_processes(prefix, work, tools, names):
    """Starts one sleeper per name of processes.txt, copied under that name,
    each through launcher.exe, which records the exit code Windows reports.
    Returns [(name, launcher process, exit-code file)] in the file's order."""
    sleeper = os.path.join(tools, "sleeper.exe")
    launcher = os.path.join(tools, "launcher.exe")
    helpers = os.path.join(prefix.drive_c, HELPER_DIR)
    os.makedirs(helpers, exist_ok=True)
    started = []
    for index, name in enumerate(names):
        target = os.path.join(helpers, name)
        if not os.path.exists(target):
            shutil.copyfile(sleeper, target)
        ready = os.path.join(work, f"process-{index}.ready")
        release = os.path.join(work, f"process-{index}.release")
        prefix.release_files.append(release)
        output = os.path.join(work, f"process-{index}.out")
        exit_code = os.path.join(work, f"process-{index}.exit")
        process = start_ready(prefix, [launcher, unix_to_z(exit_code), f"C:\\{HELPER_DIR}\\{name}", unix_to_z(ready),
                                       unix_to_z(release)], ready, f"{name} (sleeper.exe)", output)
        started.append((name, process, exit_code))
    return started


def service_state(prefix, name):
    """The STATE word that sc query prints, or None when the service does not exist."""
    result = prefix.wine(["sc", "query", name], check=False)
    for line in result.stdout.decode("latin-1").splitlines():
        parts = line.split()
        if parts[:2] == ["STATE", ":"] and len(parts) >= 4:
            return parts[3]
    return None


def start_services(prefix, work, testsvc, lines):
    """Registers each service of services.txt (testsvc.exe with its script) and
    starts every one that is not meant to be stopped. Returns the names."""
    helpers = os.path.join(prefix.drive_c, HELPER_DIR)
    os.makedirs(helpers, exist_ok=True)
    shutil.copyfile(testsvc, os.path.join(helpers, "testsvc.exe"))
    names, batch, started = [], [], []
    for line in lines:
        name, behaviour, *script = line.split()
        names.append(name)
        command = " ".join([f"C:\\{HELPER_DIR}\\testsvc.exe", name, behaviour] + script)
        batch.append(f'sc create {name} binPath= "{command}"')
        if behaviour != "stopped":
            batch.append(f"sc start {name}")
            started.append(name)
    run_batch(prefix, work, "services.bat", batch)
    deadline = time.monotonic() + READY_TIMEOUT
    for name in started:
        attempts = 1
        while (state := service_state(prefix, name)) != "RUNNING":
            # A test service runs until it is told to stop: stopped after its start, it
            # never ran (Wine could not start its process), so it is started again.
            if state == "STOPPED" and attempts < START_ATTEMPTS:
                print(f"service {name} did not start; starting it again", file=sys.stderr)
                prefix.wine(["sc", "start", name], check=False)
                attempts += 1
                continue
            if time.monotonic() > deadline:
                raise ScenarioError(f"service {name} is {state}, not RUNNING")
            time.sleep(0.2)
    return names


def services_report(prefix, names):
    """'<name> <STATE>' for winmgmt, which every prefix has, and the scenario's services."""
    ordered = ["winmgmt"] + [name for name in names if name.lower() != "winmgmt"]
    return "".join(f"{name} {service_state(prefix, name) or 'MISSING'}\n" for name in ordered)


def processes_report(started, settle=3.0):
    """'<name> running' or '<name> exit <code>' per helper process, the code as
    Windows reports it; a terminated one is given a moment to end. Linux must
    see the code's low byte (255 for -1) as the launcher's exit status."""
    deadline = time.monotonic() + settle
    lines = []
    for name, process, exit_file in started:
        try:
            process.wait(timeout=max(0.0, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            pass
        status = process.poll()
        if status is None:
            lines.append(f"{name} running\n")
            continue
        if not os.path.exists(exit_file):
            raise ScenarioError(f"launcher.exe for {name} ended with {status} and recorded no exit code")
        with open(exit_file, encoding="ascii") as handle:
            code = int(handle.read().strip())
        if status != code & 0xFF:
            raise ScenarioError(f"{name}: Linux saw exit status {status}, Windows reported {code}")
        lines.append(f"{name} exit {code}\n")
    return "".join(lines)


# ---------------------------------------------------------------- outputs


def build_tree(drive_c, watches):
    lines = set()
    for root in watches:
        unix, names = resolve(drive_c, root)
        if not os.path.lexists(unix):
            continue
        stack = [(unix, names)]
        while stack:
            path, parts = stack.pop()
            mode = os.lstat(path).st_mode
            if stat.S_ISLNK(mode):
                lines.add("link " + dos_of(parts))
            elif stat.S_ISDIR(mode):
                lines.add("dir " + dos_of(parts))
                for name in os.listdir(path):
                    stack.append((os.path.join(path, name), parts + [name]))
            else:
                lines.add("file " + dos_of(parts))
    ordered = sorted(lines, key=lambda line: line.split(" ", 1)[1].upper().encode("utf-8"))
    return "".join(line + "\n" for line in ordered)


def read_reg_export(path):
    """Text of a regedit export (UTF-16LE with BOM under Wine; plain text elsewhere)."""
    with open(path, "rb") as handle:
        data = handle.read()
    if data.startswith(b"\xff\xfe"):
        return data[2:].decode("utf-16-le")
    return data.decode("latin-1")


def pending_entries(export_text, key=SESSION_MANAGER, value=PENDING_VALUE):
    """Entries of a REG_MULTI_SZ value in a regedit export, or None when absent."""
    lines = export_text.replace("\r\n", "\n").split("\n")
    in_key = False
    wanted = f'"{value}"='
    for index, line in enumerate(lines):
        if line.startswith("["):
            in_key = line.strip() == f"[{key}]"
            continue
        if not in_key or not line.startswith(wanted):
            continue
        data = line[len(wanted):]
        while data.endswith("\\"):
            index += 1
            data = data[:-1] + lines[index].strip()
        if not data.startswith("hex(7):"):
            raise ScenarioError(f"{value} is not REG_MULTI_SZ in the export: {data[:40]}")
        hexes = [item for item in data[len("hex(7):"):].split(",") if item]
        text = bytes(int(item, 16) for item in hexes).decode("utf-16-le")
        # Each entry ends in a NUL and the list in one more; entries may be empty.
        if text.endswith("\0"):
            text = text[:-1]
        entries = text.split("\0")
        if entries and entries[-1] == "":
            entries.pop()
        return entries
    return None


def export_key(prefix, export, key):
    """The key as regedit exports it into export (a Unix path), as text. An export only
    reads, so one that ended with 1 and printed nothing (Wine failed to start regedit, as
    it now and then does on a loaded machine) is simply made again."""
    what = f"regedit /e {key}"
    for attempt in range(START_ATTEMPTS):
        result = prefix.wine(["regedit", "/e", unix_to_z(export), key], check=False, what=what)
        if result.returncode == 0 or result.stdout or result.stderr:
            break
        print("regedit /e ended with 1 and printed nothing; exporting again", file=sys.stderr)
    if result.returncode != 0:
        raise ScenarioError(f"{what} failed with exit {result.returncode}\n"
                            f"stdout:\n{result.stdout.decode('latin-1')}\nstderr:\n{result.stderr.decode('latin-1')}")
    if not os.path.exists(export):
        raise ScenarioError(f"{what} wrote no export")
    return read_reg_export(export)


def export_pending(prefix, work):
    text = export_key(prefix, os.path.join(work, "session-manager.reg"), SESSION_MANAGER)
    entries = pending_entries(text)
    return "".join(entry + "\n" for entry in entries or [])


def export_machine(prefix, work):
    """HKEY_LOCAL_MACHINE as regedit exports it, as text with plain line feeds."""
    return export_key(prefix, os.path.join(work, "machine.reg"), "HKEY_LOCAL_MACHINE").replace("\r\n", "\n")


def reg_lines(text):
    """The lines of a regedit text, each hex value joined from its continued lines."""
    lines = text.replace("\r\n", "\n").split("\n")
    index = 0
    while index < len(lines):
        line = lines[index].strip()
        index += 1
        while line.endswith("\\") and "=hex" in line and index < len(lines):
            line = line[:-1] + lines[index].strip()
            index += 1
        yield line


def run_restore(prefix, out):
    """Runs C:\\bundle\\restore.cmd as an administrator would and keeps what it printed in
    out/restore-output.txt. Now and then Wine fails to start a step's program (its cmd then
    says "Can't recognize ..."); an administrator who sees that runs restore.cmd again,
    which puts back the same: so does this."""
    restored = prefix.wine(["cmd", "/c", "C:\\bundle\\restore.cmd"], check=False, what="restore.cmd")
    output = restored.stdout + restored.stderr
    if b"Can't recognize" in output:
        print("restore.cmd could not start a program; run again:\n" + output.decode("latin-1").strip())
        again = prefix.wine(["cmd", "/c", "C:\\bundle\\restore.cmd"], check=False, what="restore.cmd")
        output += b"--- run again ---\r\n" + again.stdout + again.stderr
    with open(os.path.join(out, "restore-output.txt"), "wb") as handle:
        handle.write(output)


def parse_reg(text):
    """A regedit text as {KEY PATH: {VALUE NAME: (type, bytes)}}, key paths and
    value names upper-cased (the registry ignores their case), string data as
    the narrow bytes an "A" call reads, with its NUL."""
    keys = {}
    current = None
    for line in reg_lines(text):
        if line.startswith("[") and line.endswith("]"):
            current = keys.setdefault(line[1:-1].upper(), {})
            continue
        if current is None or not (line.startswith('"') or line.startswith("@=")):
            continue
        if line.startswith("@="):
            name, data = "", line[2:]
        else:
            position, name = 1, ""
            while line[position] != '"':
                if line[position] == "\\":
                    position += 1
                name += line[position]
                position += 1
            data = line[position + 2:]
        current[name.upper()] = parse_reg_data(data)
    return keys


def parse_reg_data(data):
    if data.startswith('"'):
        text = re.sub(r"\\(.)", r"\1", data[1:-1])
        return (1, text.encode("latin-1") + b"\0")
    if data.startswith("dword:"):
        return (4, int(data[6:], 16).to_bytes(4, "little"))
    match = re.match(r"hex(?:\(([0-9a-f]+)\))?:(.*)", data)
    if not match:
        raise ScenarioError(f"cannot read registry data {data[:40]!r}")
    kind = int(match.group(1), 16) if match.group(1) else 3
    raw = bytes(int(item, 16) for item in match.group(2).split(",") if item.strip())
    if kind in (1, 2, 7):
        raw = raw.decode("utf-16-le").encode("latin-1", "replace")
    return (kind, raw)


# ---------------------------------------------------------------- the run


def write_run_snapshot(prefix, work, run_out, run, watches, status):
    """console.txt, stderr.txt, exit.txt, tree.txt, pending.txt and registry.reg of one run of several."""
    os.makedirs(run_out)
    with open(os.path.join(run_out, "console.txt"), "wb") as handle:
        handle.write(run.stdout)
    with open(os.path.join(run_out, "stderr.txt"), "wb") as handle:
        handle.write(run.stderr)
    with open(os.path.join(run_out, "exit.txt"), "w", newline="\n") as handle:
        handle.write(f"{status}\n")
    with open(os.path.join(run_out, "tree.txt"), "w", newline="\n", encoding="utf-8") as handle:
        handle.write(build_tree(prefix.drive_c, watches))
    with open(os.path.join(run_out, "pending.txt"), "w", newline="\n") as handle:
        handle.write(export_pending(prefix, work))
    with open(os.path.join(run_out, "registry.reg"), "w", newline="\n", encoding="latin-1") as handle:
        handle.write(export_machine(prefix, work))


def read_runs_file(path):
    """A runs file: one run of the program per line, its arguments separated by
    blanks (none may contain one); '#' starts a comment line."""
    runs = []
    with open(path, encoding="ascii") as handle:
        for line in handle:
            if line.strip() and not line.lstrip().startswith("#"):
                runs.append(line.split())
    if not runs:
        raise ScenarioError(f"{path} names no run")
    return runs


def run_scenario(base, exe, locker, scenario, out, keep_prefix=False, program_debug=None, runs=None,
                 windows_status=False):
    """program_debug: a WINEDEBUG setting for the program's own run (its trace lands in stderr.txt).
    runs: argument lists of several runs in the same prefix, in place of args.txt; each
    run's console and the state it left are kept in OUT/run-N/, and console.txt holds
    the consoles one after the other, exit.txt one status per line.
    windows_status: the program runs under launcher.exe, and exit.txt holds the 32-bit
    status Windows reports (Linux sees only its low byte: 194 for 3010)."""
    if os.path.exists(out):
        shutil.rmtree(out)
    os.makedirs(out)
    work = os.path.abspath(out) + ".work"
    if os.path.exists(work):
        shutil.rmtree(work)
    os.makedirs(work)

    # Only what Wine can build is seeded; the notes say what was left out.
    scenario, notes = wine_view(scenario, os.path.join(work, "scenario"))
    with open(os.path.join(out, "wine-view.txt"), "w", newline="\n") as handle:
        handle.write("".join(note + "\n" for note in notes))
    entries, watches, windir = parse_files(os.path.join(scenario, "files.txt"))
    args = parse_args_file(os.path.join(scenario, "args.txt"))
    check_wmi_list(os.path.join(scenario, "wmi.txt"))

    prefix = Prefix(base, os.path.join(work, "prefix"))
    try:
        prefix.boot()
        if windir is not None:
            check_windows_directory(prefix, windir)
        reg = os.path.join(scenario, "registry.reg")
        if os.path.exists(reg):
            import_registry(prefix, work, reg)
        seed_files(prefix, work, entries)
        lock_files(prefix, work, locker, entries)
        # The helpers live beside locker.exe. The processes come first: Wine
        # ends its services once no ordinary process is left.
        tools = os.path.dirname(os.path.abspath(locker))
        process_names = read_list(os.path.join(scenario, "processes.txt"))
        service_lines = read_list(os.path.join(scenario, "services.txt"))
        started = start_processes(prefix, work, tools, process_names)
        service_names = start_services(prefix, work, os.path.join(tools, "testsvc.exe"), service_lines) \
            if service_lines else []

        # The program starts in C:\ so that a relative log path lands there.
        env = dict(prefix.env)
        if program_debug:
            env["WINEDEBUG"] = program_debug
        invocations = runs if runs else [args]
        consoles, errors, statuses = [], [], []
        for number, run_args in enumerate(invocations, 1):
            command = [os.path.abspath(exe)] + run_args
            status_file = os.path.join(work, f"run-{number}.exit")
            if windows_status:
                command = [os.path.join(tools, "launcher.exe"), unix_to_z(status_file), unix_to_z(exe)] + run_args
            run = prefix.wine(command, check=False, what="the program", env=env)
            status = run.returncode
            if windows_status:
                if not os.path.exists(status_file):
                    raise ScenarioError(f"launcher.exe ended with {run.returncode} and recorded no exit code:\n"
                                        + run.stderr.decode("latin-1"))
                with open(status_file, encoding="ascii") as handle:
                    status = int(handle.read().strip())
            consoles.append(run.stdout)
            errors.append(run.stderr)
            statuses.append(status)
            if runs:
                # Each run of several leaves its own console and the state it left behind.
                write_run_snapshot(prefix, work, os.path.join(out, f"run-{number}"), run, watches, status)
        with open(os.path.join(out, "console.txt"), "wb") as handle:
            handle.write(b"".join(consoles))
        with open(os.path.join(out, "stderr.txt"), "wb") as handle:
            handle.write(b"".join(errors))
        with open(os.path.join(out, "exit.txt"), "w", newline="\n") as handle:
            handle.write("".join(f"{status}\n" for status in statuses))

        if process_names:
            with open(os.path.join(out, "processes.txt"), "w", newline="\n") as handle:
                handle.write(processes_report(started))
        if service_lines:
            with open(os.path.join(out, "services.txt"), "w", newline="\n") as handle:
                handle.write(services_report(prefix, service_names))
        with open(os.path.join(out, "tree.txt"), "w", newline="\n", encoding="utf-8") as handle:
            handle.write(build_tree(prefix.drive_c, watches))
        with open(os.path.join(out, "pending.txt"), "w", newline="\n") as handle:
            handle.write(export_pending(prefix, work))
        with open(os.path.join(out, "registry.reg"), "w", newline="\n", encoding="latin-1") as handle:
            handle.write(export_machine(prefix, work))

        # The WMI run's own log, in the program's current directory (C:\).
        wmi_log, _ = resolve(prefix.drive_c, "C:\\wmiclean.log")
        if os.path.isfile(wmi_log):
            shutil.copyfile(wmi_log, os.path.join(out, "wmiclean.log"))

        # The logs into logs/, the run reports (-j) into reports/.
        for option, folder in (("-l", "logs"), ("-j", "reports")):
            for dos in sorted(set(path for run_args in invocations for path in log_paths(run_args, option))):
                if not (len(dos) > 1 and dos[1] == ":"):
                    dos = "C:\\" + dos  # relative to the current directory, C:\
                unix, _ = resolve(prefix.drive_c, dos)
                if os.path.isfile(unix):
                    os.makedirs(os.path.join(out, folder), exist_ok=True)
                    shutil.copyfile(unix, os.path.join(out, folder, split_dos(dos)[-1]))
    finally:
        prefix.shutdown()
        if not keep_prefix:
            shutil.rmtree(work, ignore_errors=True)


def end_on_signals():
    """Turns a termination (a CTest timeout, Ctrl-C) into an exception, so that
    the finally blocks still end the prefix's Wine processes."""
    def stop(number, _frame):
        raise SystemExit(f"stopped by signal {number}")
    for number in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(number, stop)


def check_main(doc, run, subject, programs):
    """The command line of a check script: SUBJECT --base PREFIX --out DIR [--keep-prefix]
    and a --<name> EXE for each program it needs. Runs run(options), which returns its
    failures, prints each, and gives the exit status: 1 when anything failed."""
    parser = argparse.ArgumentParser(description=doc, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument(subject)
    for name in ["--base", "--out"] + programs:
        parser.add_argument(name, required=True)
    parser.add_argument("--keep-prefix", action="store_true")
    options = parser.parse_args()
    end_on_signals()
    try:
        failures = run(options)
    except (ScenarioError, subprocess.TimeoutExpired, subprocess.CalledProcessError) as error:
        failures = [f"could not run {getattr(options, subject)} under Wine: {error}"]
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


def main():
    end_on_signals()
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--base", required=True, help="base Wine prefix, copied for the run")
    parser.add_argument("--exe", required=True, help="Pellsweep64.exe")
    parser.add_argument("--locker", required=True, help="locker.exe")
    parser.add_argument("--keep-prefix", action="store_true", help="keep OUT.work/ with the prefix for a look")
    parser.add_argument("--runs", help="runs file: one run of the program per line, in place of args.txt")
    parser.add_argument("scenario")
    parser.add_argument("out")
    options = parser.parse_args()
    try:
        runs = read_runs_file(options.runs) if options.runs else None
        run_scenario(options.base, options.exe, options.locker, options.scenario, options.out, options.keep_prefix,
                     runs=runs)
    except (ScenarioError, subprocess.TimeoutExpired, subprocess.CalledProcessError) as error:
        print(f"wine_runner: {options.scenario}: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
