#!/usr/bin/env python3
"""Registry links among the suite's keys, under Wine: a link is deleted as itself,
never followed, and restore.cmd makes it again as a link to the same target.

Two rows, each on its own copy of the base prefix. Another product's keys and values
(HKLM\\SOFTWARE\\OtherVendor, with subkeys and values of every kind) are seeded with
regedit, and tools/reglink.exe makes the link, which neither regedit nor reg.exe can:
- below: HKLM\\SOFTWARE\\Qarvex\\XQS\\Plugins leads to OtherVendor\\Product, beside
  XQS\\4.0 and its value;
- table key: HKLM\\SOFTWARE\\Qarvex\\XQS itself leads to OtherVendor.
Each row runs -n -j C:\\plan.jsonl -c, then -e -b C:\\undo -j C:\\run.jsonl -c (under
launcher.exe, for the status Windows reports), then C:\\undo\\restore.cmd once, and checks:
- OtherVendor, exported after seeding and after each step, is exactly as seeded;
- the plan's console and report name the link ("delete link <key> (to <target>)"), and
  nothing of the table's key but the link, or in row 1 the key XQS, is planned;
- the run's console says "Removing registry link <key> (to <target>)", its report records
  the link's deletion and nothing at or below the link, the journal holds the line
  l|<key>|<target>|. and no .reg file of the bundle names a key at or below the link;
- after the run the link is gone (reglink.exe --query), and in row 1 XQS with it;
- the status is what the report's summary says (3010 when it needs the restart, else 0),
  and the summary counts no failure;
- after restore.cmd (status 0) the key is a link again, with the same target of the same
  size, and in row 1 XQS, seen through the link, reads as it did before the run.

    registry_links.py NAME --base PREFIX --exe Pellsweep64.exe --tools DIR --out DIR
"""

import json
import os
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wine_runner  # noqa: E402

MACHINE = "HKEY_LOCAL_MACHINE"
OTHER = MACHINE + "\\SOFTWARE\\OtherVendor"
XQS = MACHINE + "\\SOFTWARE\\Qarvex\\XQS"

# Another product's keys, value data as regedit exports them; Product has a Plugins key of
# its own, so that keys reached through the link are named like the suite's.
OTHER_KEYS = {
    OTHER: {"Vendor": '"another product"'},
    OTHER + "\\Product": {"InstallDir": '"C:\\\\Other\\\\Product"', "Build": "dword:00000102"},
    OTHER + "\\Product\\Settings": {"Level": '"3"', "Flags": "hex:01,02,03", "Path": 'hex(2):25,00,58,00,25,00,00,00'},
    OTHER + "\\Product\\Plugins\\Codec": {"Path": '"C:\\\\Other\\\\codec.dll"'},
    OTHER + "\\Shared": {"Count": "dword:00000002"},
}

ROWS = [
    {
        "name": "below",
        "link": "SOFTWARE\\Qarvex\\XQS\\Plugins",
        "target": "\\REGISTRY\\MACHINE\\SOFTWARE\\OtherVendor\\Product",
        "suite": {XQS + "\\4.0": {"XQSPath": '"C:\\\\Program Files\\\\XQS"'}},
    },
    {
        "name": "table-key",
        "link": "SOFTWARE\\Qarvex\\XQS",
        "target": "\\REGISTRY\\MACHINE\\SOFTWARE\\OtherVendor",
        # The link's parent: reglink makes only the link itself.
        "suite": {MACHINE + "\\SOFTWARE\\Qarvex": {}},
    },
]

ABSENT = (2, 3)  # ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND
REGISTRY_ACTIONS = ("delete key", "delete link", "delete value", "rewrite value")


def console_lines(data):
    return data.decode("latin-1").replace("\r\n", "\n").split("\n")


def shown(key):
    """A key below HKLM as the program names it."""
    return "HKLM\\" + key


def with_parents(keys, top):
    """keys and every key between top and them, as an export lists them."""
    listed = {key: dict(values) for key, values in keys.items()}
    for key in keys:
        while key.upper() != top.upper():
            key = key.rsplit("\\", 1)[0]
            listed.setdefault(key, {})
    return listed


def at_or_below(path, key):
    return path.upper() == key.upper() or path.upper().startswith(key.upper() + "\\")


def seen_through_link(row):
    """XQS's tree as an export that follows the link reads it: the suite's own keys, and
    the keys the link leads to under the link's name."""
    link = MACHINE + "\\" + row["link"]
    target = MACHINE + row["target"][len("\\REGISTRY\\MACHINE"):]
    seen = {key: values for key, values in with_parents(row["suite"], MACHINE + "\\SOFTWARE").items()
            if at_or_below(key, XQS)}
    for key, values in with_parents(OTHER_KEYS, OTHER).items():
        if at_or_below(key, target):
            seen[link + key[len(target):]] = values
    return seen


def seed(prefix, work, keys):
    lines = ["Windows Registry Editor Version 5.00", ""]
    for key, values in keys.items():
        lines.append(f"[{key}]")
        lines += [f'"{name}"={data}' for name, data in values.items()]
        lines.append("")
    reg = os.path.join(work, "seed.reg")
    with open(reg, "wb") as handle:
        handle.write(b"\xff\xfe" + ("\r\n".join(lines) + "\r\n").encode("utf-16-le"))
    prefix.wine(["regedit", "/s", wine_runner.unix_to_z(reg)], what="regedit /s seed.reg")


def export(prefix, work, key):
    """The key's tree as regedit exports it (following links): {key: {value name: data}},
    or {} when the key is absent."""
    path = os.path.join(work, "export.reg")
    if os.path.exists(path):
        os.remove(path)
    prefix.wine(["regedit", "/e", wine_runner.unix_to_z(path), key], check=False, what=f"regedit /e {key}")
    if not os.path.exists(path):
        return {}
    sections = {}
    current = None
    for line in wine_runner.reg_lines(wine_runner.read_reg_export(path)):
        if line.startswith("[") and line.endswith("]"):
            current = sections.setdefault(line[1:-1], {})
        elif current is not None and line.startswith("@="):
            current["@"] = line[2:]
        elif current is not None and line.startswith('"') and '"=' in line:
            current[line[1:line.index('"=')]] = line[line.index('"=') + 2:]
    return sections


def query(prefix, reglink, key):
    """reglink.exe --query: 'absent', 'key' or 'link <target> (<n> bytes)'."""
    result = prefix.wine([reglink, "--query", key], what=f"reglink --query {key}")
    return result.stdout.decode("latin-1").strip()


def read_report(prefix, dos, failures, what):
    path = wine_runner.resolve(prefix.drive_c, dos)[0]
    if not os.path.exists(path):
        failures.append(f"{what} wrote no report {dos}")
        return [], {}
    with open(path, encoding="utf-8") as handle:
        records = [json.loads(line) for line in handle if line.strip()]
    summaries = [r for r in records if r.get("record") == "summary"]
    if len(summaries) != 1:
        failures.append(f"{what}: {dos} holds {len(summaries)} summaries")
        return records, {}
    return records, summaries[0]


def check_report(records, row, what, failures):
    """The link has one record of its own with its target; of the table's key at or below
    where the link stood, nothing else is tried but, in row 1, the key XQS as one change."""
    link, target = shown(row["link"]), row["target"]
    changes = [r for r in records if r.get("record") == "change"]
    links = [r for r in changes if r["action"] == "delete link"]
    wanted = [(link, f"(to {target})", True, 0)]
    found = [(r["target"], r["detail"], r["succeeded"], r["result"]) for r in links]
    if found != wanted:
        failures.append(f"{what}: the delete link records are {found}, wanted {wanted}")
    table = shown("SOFTWARE\\Qarvex\\XQS")
    tried = sorted((r["action"], r["target"]) for r in changes
                   if r["action"] != "delete link" and at_or_below(r["target"], table))
    expected = [] if row["link"] == "SOFTWARE\\Qarvex\\XQS" else [("delete key", table)]
    if tried != expected:
        failures.append(f"{what}: at or below {table} it tries {tried} beside the link, wanted {expected}")
    for r in changes:
        if r["action"] == "delete key" and r["target"] == table and not r["succeeded"]:
            failures.append(f"{what}: the deletion of {table} failed: {r}")


def check_other(prefix, work, expected, when, failures):
    now = export(prefix, work, OTHER)
    if now != expected:
        failures.append(f"{when}, {OTHER} reads {now}, was {expected}")


def bundle_reg_keys(bundle, records):
    """The keys that the .reg files of the journal's r| records name."""
    keys = []
    for record in records:
        if record[0] != "r":
            continue
        path = os.path.join(bundle, *record[1].split("\\"))
        with open(path, "rb") as handle:
            data = handle.read()
        text = data[2:].decode("utf-16-le") if data.startswith(b"\xff\xfe") else data.decode("latin-1")
        keys += [line[1:-1].lstrip("-") for line in wine_runner.reg_lines(text)
                 if line.startswith("[") and line.endswith("]")]
    return keys


def journal(bundle):
    path = os.path.join(bundle, "journal.txt")
    if not os.path.exists(path):
        return []
    with open(path, "rb") as handle:
        text = handle.read().decode("utf-16-le").lstrip("\ufeff")
    return [line.split("|")[:-1] for line in text.split("\r\n") if line.endswith("|.")]


def run_row(options, row, failures):
    out = os.path.join(os.path.abspath(options.out), row["name"])
    work, prefix = wine_runner.fresh_prefix(options.base, out)
    exe = os.path.abspath(options.exe)
    reglink = os.path.join(os.path.abspath(options.tools), "reglink.exe")
    launcher = os.path.join(os.path.abspath(options.tools), "launcher.exe")
    link, target = row["link"], row["target"]
    what = row["name"]

    def program(name, args, command=None):
        result = prefix.wine(command or [exe] + args, check=False, what=f"the program ({name})")
        with open(os.path.join(out, f"{name}-console.txt"), "wb") as handle:
            handle.write(result.stdout + result.stderr)
        return result

    try:
        prefix.boot()
        seed(prefix, work, {**OTHER_KEYS, **row["suite"]})
        prefix.wine([reglink, link, target], what=f"reglink {link}")
        as_link = f"link {target} ({2 * len(target)} bytes)"
        if query(prefix, reglink, link) != as_link:
            failures.append(f"{what}: the seeded {link} reads {query(prefix, reglink, link)!r}, wanted {as_link!r}")
            return
        other = with_parents(OTHER_KEYS, OTHER)
        check_other(prefix, work, other, f"{what}: after seeding", failures)
        through_link = seen_through_link(row)
        if export(prefix, work, XQS) != through_link:
            failures.append(f"{what}: the seeded {XQS} reads {export(prefix, work, XQS)}, wanted {through_link}")
            return

        # The plan: the link named with its target, nothing changed.
        plan = program("plan", ["-n", "-j", "C:\\plan.jsonl", "-c"])
        if plan.returncode != 0:
            failures.append(f"{what}: the plan exited {plan.returncode}")
        line = f"delete link {shown(link)} (to {target})"
        if line not in console_lines(plan.stdout):
            failures.append(f"{what}: the plan's console has no line {line!r}")
        records, summary = read_report(prefix, "C:\\plan.jsonl", failures, f"{what}: the plan")
        check_report(records, row, f"{what}: the plan", failures)
        if summary.get("failed") != 0:
            failures.append(f"{what}: the plan's summary counts failures: {summary}")
        check_other(prefix, work, other, f"{what}: after the plan", failures)
        if query(prefix, reglink, link) != as_link:
            failures.append(f"{what}: after the plan {link} reads {query(prefix, reglink, link)!r}")

        # The run: the link alone goes, as itself.
        status_file = os.path.join(work, "run.exit")
        run = program("run", None, [launcher, wine_runner.unix_to_z(status_file), exe,
                                    "-e", "-b", "C:\\undo", "-j", "C:\\run.jsonl", "-c"])
        if not os.path.exists(status_file):
            failures.append(f"{what}: launcher.exe ended with {run.returncode} and recorded no status")
            return
        with open(status_file, encoding="ascii") as handle:
            status = int(handle.read().strip())
        line = f"Removing registry link {shown(link)} (to {target})"
        if line not in console_lines(run.stdout):
            failures.append(f"{what}: the run's console has no line {line!r}")
        records, summary = read_report(prefix, "C:\\run.jsonl", failures, f"{what}: the run")
        check_report(records, row, f"{what}: the run", failures)
        wanted = 3010 if summary.get("restartNeeded") else 0
        if summary.get("failed") != 0 or status != wanted:
            failures.append(f"{what}: the run exited {status}, its summary says {summary}")
        refused = [r for r in records if r.get("record") == "change" and r["action"] in REGISTRY_ACTIONS
                   and not r["succeeded"] and r["result"] not in ABSENT]
        if refused:
            failures.append(f"{what}: the machine refused these registry changes: {refused}")
        check_other(prefix, work, other, f"{what}: after the run", failures)
        if query(prefix, reglink, link) != "absent":
            failures.append(f"{what}: after the run {link} reads {query(prefix, reglink, link)!r}")
        if link != "SOFTWARE\\Qarvex\\XQS" and query(prefix, reglink, "SOFTWARE\\Qarvex\\XQS") != "absent":
            failures.append(f"{what}: after the run SOFTWARE\\Qarvex\\XQS is still there")

        # The bundle: the link recorded as a link, its key spelt as the machine spells it
        # (Wine's is HKLM\Software); no .reg file holds what it led to.
        bundle = wine_runner.resolve(prefix.drive_c, "C:\\undo")[0]
        records = journal(bundle)
        links = [[r[0], r[1].upper(), r[2]] for r in records if r[0] == "l"]
        if links != [["l", shown(link).upper(), target]]:
            failures.append(f"{what}: the journal's link records are {links}")
        named = [key for key in bundle_reg_keys(bundle, records) if at_or_below(key, MACHINE + "\\" + link)]
        if named:
            failures.append(f"{what}: the bundle's .reg files name {named}")

        # The restore: the link again, leading where it led; XQS reads as before.
        restored = program("restore", None, ["cmd", "/c", "C:\\undo\\restore.cmd"])
        if restored.returncode != 0:
            failures.append(f"{what}: restore.cmd exited {restored.returncode}")
        if query(prefix, reglink, link) != as_link:
            failures.append(f"{what}: after restore.cmd {link} reads {query(prefix, reglink, link)!r}, "
                            f"wanted {as_link!r}")
        check_other(prefix, work, other, f"{what}: after restore.cmd", failures)
        restored_xqs = export(prefix, work, XQS)
        if restored_xqs != through_link:
            failures.append(f"{what}: after restore.cmd {XQS} reads {restored_xqs}, was {through_link}")
    finally:
        prefix.shutdown()
        if not options.keep_prefix:
            shutil.rmtree(work, ignore_errors=True)


def run(options):
    failures = []
    for row in ROWS:
        try:
            run_row(options, row, failures)
        except (wine_runner.ScenarioError, subprocess.TimeoutExpired, subprocess.CalledProcessError) as error:
            failures.append(f"{row['name']}: could not run under Wine: {error}")
    return failures


def main():
    return wine_runner.check_main(__doc__, run, "name", ["--exe", "--tools"])


if __name__ == "__main__":
    sys.exit(main())
