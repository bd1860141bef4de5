#!/usr/bin/env python3
"""What a Wine run of a scenario removed, what survived and what waits for the
restart, from the scenario (as Wine built it) and the run's outputs:

    cleanup_report.py SCENARIO OUT

Files: every entry of files.txt, looked up in the run's tree.txt (the watched
roots must cover them). Registry: every key and value that registry.reg sets,
looked up in the run's export of HKEY_LOCAL_MACHINE. Services and processes:
their state after the run. Restart: PendingFileRenameOperations.
"""

import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wine_runner  # noqa: E402


def read_text(path, encoding="utf-8"):
    if not os.path.exists(path):
        return ""
    with open(path, encoding=encoding) as handle:
        return handle.read()


def section(title, lines):
    print(f"\n==== {title} ({len(lines)})")
    for line in lines:
        print("  " + line)


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    scenario, out = sys.argv[1], sys.argv[2]
    view, notes = wine_runner.wine_view(scenario, os.path.join(out, "scenario-view"))

    entries, _, _ = wine_runner.parse_files(os.path.join(view, "files.txt"))
    tree = {line.split(" ", 1)[1].upper() for line in read_text(os.path.join(out, "tree.txt")).splitlines()}
    files_removed, files_kept = [], []
    for kind, _, dos, _ in entries:
        shown = f"{dos} ({kind})" if kind != "file" else dos
        (files_kept if dos.upper() in tree else files_removed).append(shown)

    reg_text = read_text(os.path.join(view, "registry.reg"), "latin-1")
    fixture = wine_runner.parse_reg(reg_text)
    # The names as the fixture spells them (the parser upper-cases them).
    spelled = {}
    for line in reg_text.splitlines():
        if line.startswith("[") and line.rstrip().endswith("]"):
            spelled.setdefault(line.strip()[1:-1].upper(), line.strip()[1:-1])
        elif line.startswith('"') and '"=' in line:
            name = line[1:line.index('"=')].replace("\\\\", "\\")
            spelled.setdefault(name.upper(), name)
    after = wine_runner.parse_reg(read_text(os.path.join(out, "registry.reg"), "latin-1"))
    keys_removed, values_removed, keys_kept = [], [], []
    for key in sorted(fixture):
        if key not in after:
            # A key below one already listed went with it.
            if not any(key.startswith(gone.upper() + "\\") for gone in keys_removed):
                keys_removed.append(spelled.get(key, key))
            continue
        keys_kept.append(spelled.get(key, key))
        for name in sorted(fixture[key]):
            if name not in after[key]:
                values_removed.append(f"{spelled.get(key, key)} value {spelled.get(name, name) or '(default)'}")
            elif after[key][name] != fixture[key][name]:
                values_removed.append(f"{spelled.get(key, key)} value {spelled.get(name, name)}: rewritten, "
                                      "the suite's entries taken out")

    processes = read_text(os.path.join(out, "processes.txt")).splitlines()
    services = read_text(os.path.join(out, "services.txt")).splitlines()
    pending = [line for line in read_text(os.path.join(out, "pending.txt"), "latin-1").splitlines() if line]

    for note in notes:
        print("Not seeded: " + note)
    section("removed: files and directories", files_removed)
    section("removed: registry keys (with everything below them)", keys_removed)
    section("removed or edited: registry values of keys that stay", values_removed)
    section("terminated processes (exit code)", [line for line in processes if " exit " in line])
    section("services after the stop step", services)
    section("survived: files and directories", files_kept)
    section("survived: registry keys", keys_kept)
    section("survived: processes", [line for line in processes if line.endswith(" running")])
    section("waits for the restart (PendingFileRenameOperations)", [line[4:] if line.startswith("\\??\\") else line
                                                                    for line in pending])
    return 0


if __name__ == "__main__":
    sys.exit(main())
