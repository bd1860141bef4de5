#!/usr/bin/env python3
"""Names outside the ANSI code page under Wine, as a localized server has them: a
localized Uninstall entry, a SharedDlls value of another product under such a path,
UpperFilters and DependOnService entries of other products, values and subkeys of
the suite's keys whose code-page spelling is another name's (Omega and Ωmega, ?? and
日本), and a running process with a fullwidth name (a copy of sleeper.exe named
ｈｔｔｐｄ.exe). Pellsweep64.exe runs -n -c, then -b C:\\bundle -c: both end, what is not
the suite's stays with every character, the suite's entries under such names go;
then the bundle's restore.cmd must leave the seeded registry exactly as before.

    names_outside_code_page.py NAME --base PREFIX --exe Pellsweep64.exe --tools DIR --out DIR
"""

import os
import re
import shutil
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wine_runner  # noqa: E402

UNINSTALL = r"HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall"
SHARED = r"HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\SharedDlls"
MOUSE = r"HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Class\{4D36E96F-E325-11CE-BFC1-08002BE10318}"
WINMGMT = r"HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\winmgmt"
XQS = r"HKEY_LOCAL_MACHINE\SOFTWARE\Qarvex\XQS"
HEADROOM = r"HKEY_LOCAL_MACHINE\SOFTWARE\Qarvex\Headroom Planner"
LOOK_ALIKE = "\uff48\uff54\uff54\uff50\uff44.exe"  # ｈｔｔｐｄ.exe


def multi(entries):
    data = "".join(entry + "\0" for entry in entries) + "\0"
    return "hex(7):" + ",".join(f"{b:02x}" for b in data.encode("utf-16-le"))


def quoted(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


SEED = {
    UNINSTALL + "\\\u65e5\u672c\u8a9e App": {"DisplayName": '"x"'},
    SHARED: {"C:\\\u03a9ther\\other.dll": "dword:00000001", "C:\\Tools\\Fmcore.dll": "dword:00000001"},
    MOUSE: {"UpperFilters": multi(["mouclass", "\u03a9filter", "\u65e5\u672cflt", "mouhook"])},
    WINMGMT: {"DependOnService": multi(["RPCSS", "BH", "\u03a9svc"])},
    XQS: {"Omega": '"latin"', "\u03a9mega": '"greek"', "??": '"questions"', "\u65e5\u672c": '"nihon"'},
    XQS + "\\Omega": {"v": '"latin key"'},
    XQS + "\\\u03a9mega": {"v": '"greek key"'},
    HEADROOM + "\\??": {"v": '"questions key"'},
    HEADROOM + "\\\u65e5\u672c": {"\u65e5\u672c": '"nihon key"'},
}


def seed_text():
    lines = ["Windows Registry Editor Version 5.00", ""]
    for key, values in SEED.items():
        lines.append(f"[{key}]")
        lines += [f"{quoted(name)}={data}" for name, data in values.items()]
        lines.append("")
    return "\r\n".join(lines) + "\r\n"


def exact_keys(text):
    """A regedit export as {KEY PATH: {value name: data text}}, key paths upper-cased
    (the registry ignores their case) and everything else as exported, every character kept."""
    keys = {}
    current = None
    for line in wine_runner.reg_lines(text):
        if line.startswith("[") and line.endswith("]"):
            current = keys.setdefault(line[1:-1].upper(), {})
        elif current is not None and line.startswith("@="):
            current[""] = line[2:]
        elif current is not None and line.startswith('"'):
            match = re.match(r'"((?:[^"\\]|\\.)*)"=(.*)', line)
            if match:
                current[re.sub(r"\\(.)", r"\1", match.group(1))] = match.group(2)
    return keys


def seeded_state(keys):
    """What the machine holds of each seeded key, exactly."""
    return {key: keys.get(key.upper()) for key in SEED}


def entries(data):
    raw = bytes(int(item, 16) for item in data.split(":", 1)[1].split(",") if item.strip())
    return [entry for entry in raw.decode("utf-16-le").split("\0") if entry]


def run(options):
    failures = []
    work, prefix = wine_runner.fresh_prefix(options.base, options.out)
    try:
        prefix.boot()
        seed = os.path.join(work, "names.reg")
        with open(seed, "wb") as handle:
            handle.write(b"\xff\xfe" + seed_text().encode("utf-16-le"))
        prefix.wine(["regedit", "/s", wine_runner.unix_to_z(seed)], what="regedit /s names.reg")
        before = seeded_state(exact_keys(wine_runner.export_machine(prefix, work)))
        missing = [key for key, state in before.items() if state is None]
        if missing:
            raise wine_runner.ScenarioError("the names were not seeded: " + ", ".join(missing))
        helpers = os.path.join(prefix.drive_c, wine_runner.HELPER_DIR)
        os.makedirs(helpers, exist_ok=True)
        look_alike = os.path.join(helpers, LOOK_ALIKE)
        shutil.copyfile(os.path.join(options.tools, "sleeper.exe"), look_alike)
        ready, release = os.path.join(work, "look-alike.ready"), os.path.join(work, "look-alike.release")
        prefix.release_files.append(release)
        process = wine_runner.start_ready(
            prefix, [look_alike, wine_runner.unix_to_z(ready), wine_runner.unix_to_z(release), "600"], ready,
            LOOK_ALIKE, os.path.join(work, "look-alike.out"))

        exe = os.path.abspath(options.exe)
        for name, args in (("preview", ["-n", "-c"]), ("run", ["-b", "C:\\bundle", "-c"])):
            result = prefix.wine([exe] + args, check=False, what="the program")
            with open(os.path.join(options.out, f"{name}-console.txt"), "wb") as handle:
                handle.write(result.stdout)
            if result.returncode != 0:
                failures.append(f"the {name} exited {result.returncode}")
            if b"Killing process httpd.exe" in result.stdout:
                failures.append(f"the {name} took {LOOK_ALIKE} for httpd.exe")
            if process.poll() is not None:
                failures.append(f"{LOOK_ALIKE} was ended by the {name}")
            state = seeded_state(exact_keys(wine_runner.export_machine(prefix, work)))
            if name == "preview" and state != before:
                failures.append("the preview changed the seeded registry")
        after_run = state
        kept = {UNINSTALL + "\\\u65e5\u672c\u8a9e App": "the localized Uninstall entry"}
        for key, what in kept.items():
            if after_run[key] != before[key]:
                failures.append(f"{what} was changed: {after_run[key]}")
        if (after_run[SHARED] or {}).keys() != {"C:\\\u03a9ther\\other.dll"}:
            failures.append(f"SharedDlls after the run: {after_run[SHARED]}")
        filters = entries((after_run[MOUSE] or {}).get("UpperFilters", "hex(7):"))
        if filters != ["mouclass", "\u03a9filter", "\u65e5\u672cflt"]:
            failures.append(f"UpperFilters after the run: {filters}")
        depends = entries((after_run[WINMGMT] or {}).get("DependOnService", "hex(7):"))
        if depends != ["rpcss", "\u03a9svc"]:
            failures.append(f"DependOnService after the run: {depends}")
        for key in (XQS, XQS + "\\Omega", XQS + "\\\u03a9mega", HEADROOM + "\\??", HEADROOM + "\\\u65e5\u672c"):
            if after_run[key] is not None:
                failures.append(f"not removed by the run: {key}")

        wine_runner.run_restore(prefix, options.out)
        after = seeded_state(exact_keys(wine_runner.export_machine(prefix, work)))
        for key in SEED:
            if after[key] != before[key]:
                failures.append(f"not restored: {key}: before {before[key]}, after restore.cmd {after[key]}")
        shutil.copytree(os.path.join(prefix.drive_c, "bundle"), os.path.join(options.out, "bundle"))
    finally:
        prefix.shutdown()
        if not options.keep_prefix:
            shutil.rmtree(work, ignore_errors=True)
    return failures


def main():
    return wine_runner.check_main(__doc__, run, "name", ["--exe", "--tools"])


if __name__ == "__main__":
    sys.exit(main())
