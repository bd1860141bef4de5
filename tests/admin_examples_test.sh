#!/usr/bin/env bash
# Checks the fleet examples of README.md against the program:
# - the Ansible play parses as YAML, and its logic holds: the build picked for each
#   architecture, -e and -c without -r, what each exit status leads to, and the
#   preview's filter, evaluated on a clean and an unclean plan (with Jinja where installed);
# - the PowerShell loop parses where pwsh is installed, and is read line by line for
#   the same points (build, -e, -c, 3010, the preview, a server that cannot be reached);
# - the batch file keeps to what cmd reads (including Wine's: no || or &&, no findstr)
#   and to the same points (it is run under Wine's cmd by wine.readme.startup_script).
# The change kinds a clean server's preview still lists come from the program's sources.
set -euo pipefail
readme=${1:-"$(dirname "$0")/../README.md"}
sources="$(cd "$(dirname "$0")/.." && pwd)"

block() {  # the fenced block of this language in README.md
    awk -v lang="$1" '$0 == "```" lang { on = 1; next } on && $0 == "```" { exit } on { print }' "$readme"
}

yaml=$(block yaml)
powershell=$(block powershell)
bat=$(block bat)
for name in yaml powershell bat; do
    [ -n "${!name}" ] || { echo "no $name example in README.md" >&2; exit 1; }
done

export YAML_EXAMPLE="$yaml" POWERSHELL_EXAMPLE="$powershell" BAT_EXAMPLE="$bat"
python3 - "$sources/src/platform/change.cpp" <<'PY'
import os, re, sys

# The words each change of a preview begins with, from the program itself.
source = open(sys.argv[1], encoding="utf-8").read()
table = re.search(r"kKindNames\[kKindCount\] = \{(.*?)\};", source, re.S).group(1)
kinds = re.findall(r'"([^"]+)"', table)
assert len(kinds) >= 15, kinds
# What a clean server's preview still lists: the DACL of Enum\Root and Windows' own services.
clean_kinds = {"replace DACL of", "stop service", "start service"}
assert clean_kinds <= set(kinds), kinds
clean_plan = ["replace DACL of MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\Root"] * 9 + [
    "stop service winmgmt", "start service winmgmt", "", "Planned changes:", "     9 replace DACL of",
    "     1 stop service", "     1 start service"]
unclean_plans = {kind: [kind + " C:\\x", "", "Planned changes:", "     1 " + kind]
                 for kind in kinds if kind not in clean_kinds}

def check_filter(what, is_left):
    """is_left(lines) -> whether the recipe reports something left."""
    assert not is_left(clean_plan), what + ": a clean plan is reported unclean"
    for kind, plan in unclean_plans.items():
        assert is_left(plan), f"{what}: a plan with '{kind}' is reported clean"

def check_run_words(what, words):
    assert "-e" in words and "-c" in words, f"{what}: the run needs -e and -c: {words}"
    assert "-r" not in words, f"{what}: -r only where the administrator chose it: {words}"
    for option in ("-l", "-b", "-j"):
        assert option in words, f"{what}: no {option}: {words}"
        assert "LOGS" not in words[words.index(option) + 1].upper(), f"{what}: {option} inside C:\\LOGS"
    assert words.index("-l") < words.index("-d"), f"{what}: -l must come before -d"

# ---- Ansible
yaml_text = os.environ["YAML_EXAMPLE"]
try:
    import yaml
except ImportError:
    yaml = None
if yaml is None:
    for needed in ("ansible_architecture", "win_reboot", "rc == 3010", " -e ", " -n -c", "assert"):
        assert needed in yaml_text, "yaml example lacks " + needed
    print("yaml example: python3-yaml not installed, only read for its parts")
else:
    play = yaml.safe_load(yaml_text)
    assert isinstance(play, list) and len(play) == 1, "one play"
    play = play[0]
    assert play.get("gather_facts") is True, "ansible_architecture needs the facts"
    tasks = play["tasks"]
    def module(task):
        names = [key for key in task if "." in key]
        assert len(names) == 1, task
        return names[0].split(".")[-1]
    modules = [module(task) for task in tasks]
    commands = [task for task in tasks if module(task) == "win_command"]
    assert len(commands) == 2, "a run and a preview"
    run, preview = commands
    assert tasks.index(run) < tasks.index(preview)
    assert run.get("failed_when") is False, "the run must not fail before its logs are fetched"
    fetched = [task["ansible.builtin.fetch"]["src"] for task in tasks if module(task) == "fetch"]
    try:
        import jinja2
    except ImportError:
        jinja2 = None
    if jinja2 is None:
        print("yaml example: python3-jinja2 not installed, expressions not evaluated")
    else:
        env = jinja2.Environment(undefined=jinja2.StrictUndefined)
        env.tests["match"] = lambda value, pattern: re.match(pattern, value) is not None
        env.tests["search"] = lambda value, pattern: re.search(pattern, value) is not None
        variables = play["vars"]
        def render(text, **names):
            return env.from_string(text).render(**{**variables, **names})
        for architecture, wanted in (("64-bit", "Pellsweep64.exe"), ("32-bit", "Pellsweep.exe"),
                                     ("64 bits", "Pellsweep64.exe"), ("32 bits", "Pellsweep.exe")):
            picked = render(variables["pellsweep"], ansible_architecture=architecture)
            assert picked == wanted, f"{architecture}: {picked}"
            copy = tasks[modules.index("win_copy")]["ansible.windows.win_copy"]
            assert render(copy["src"], pellsweep=picked) == wanted
            words = render(run["ansible.windows.win_command"], pellsweep=picked).split()
            assert words[0].endswith("\\" + wanted), words
            check_run_words("yaml", words)
            assert words[words.index("-l") + 1] in fetched and words[words.index("-j") + 1] in fetched, \
                "the log and the report named on the command line are fetched"
            assert render(preview["ansible.windows.win_command"], pellsweep=picked).split()[1:] == ["-n", "-c"]
        # What runs after the cleanup, for each exit status: stop at a fail task that fires.
        def reached(rc):
            done = []
            for task in tasks[tasks.index(run) + 1:]:
                when = task.get("when")
                if when is not None and not env.compile_expression(when)(pellsweep_run={"rc": rc}):
                    continue
                done.append(module(task))
                if module(task) == "fail":
                    break
            return done
        fetches = ["fetch"] * len(fetched)
        assert reached(0) == fetches + ["win_command", "assert"], reached(0)
        assert reached(3010) == fetches + ["win_reboot", "win_command", "assert"], reached(3010)
        assert reached(1) == fetches + ["fail"], reached(1)
        assert reached(87) == fetches + ["fail"], reached(87)
        check = tasks[modules.index("assert")]["ansible.builtin.assert"]["that"]
        check_filter("yaml", lambda plan: not env.compile_expression(check)(
            pellsweep_plan={"stdout_lines": plan}, leftover=variables["leftover"]))
    print("yaml example: ok")

# ---- PowerShell (no parser here: read for what it must do)
ps = os.environ["POWERSHELL_EXAMPLE"]
for needed in ("[Environment]::Is64BitOperatingSystem", "PROCESSOR_ARCHITEW6432", "'Pellsweep64.exe'",
               "'Pellsweep.exe'", "-ErrorAction Stop", "catch {", "finally {", "if ($session) { Remove-PSSession",
               "$exit -eq 3010", "Restart-Computer", "$LASTEXITCODE"):
    assert needed in ps, "powershell example lacks " + needed
assert ps.index("try {") < ps.index("New-PSSession") < ps.index("catch {"), "New-PSSession inside the try"
runs = [line.strip() for line in ps.splitlines() if line.strip().startswith('& ".\\$exe"')]
assert len(runs) == 2, runs
check_run_words("powershell", runs[0].split(">")[0].split()[2:])
assert runs[1].split()[2:] == ["-n", "-c"], runs[1]
assert ps.index("Restart-Computer") < ps.index(runs[1]), "the preview after the restart"
pattern = re.search(r"\$leftover = '([^']*)'", ps).group(1)
check_filter("powershell", lambda plan: any(re.match(pattern, line) for line in plan))
# Brackets and quotes pair up (pwsh parses it properly where installed).
stack, pairs, quote = [], {")": "(", "}": "{", "]": "["}, None
for c in ps:
    if quote:
        if c == quote:
            quote = None
    elif c in "'\"":
        quote = c
    elif c in "({[":
        stack.append(c)
    elif c in ")}]":
        assert stack and stack.pop() == pairs[c], "unbalanced " + c
assert not stack and quote is None, "unclosed bracket or quote"
print("powershell example: ok (read; parsed below where pwsh is installed)")

# ---- batch file
bat = os.environ["BAT_EXAMPLE"]
lines = bat.splitlines()
for line in lines:
    assert line.count("%") % 2 == 0, "unpaired %: " + line
    assert line.count('"') % 2 == 0, "unpaired quote: " + line
    assert "||" not in line and "&&" not in line, "Wine's cmd gets || and && wrong: " + line
    assert "findstr" not in line.lower(), "Wine has no findstr: " + line
    # "echo 1> file" would redirect handle 1: a digit before > needs a space.
    assert not re.search(r"%[A-Z]+%>", line), "a value before > may be read as a handle: " + line
assert 'if /i "%PROCESSOR_ARCHITECTURE%"=="AMD64" set EXE=Pellsweep64.exe' in lines
assert 'if /i "%PROCESSOR_ARCHITEW6432%"=="AMD64" set EXE=Pellsweep64.exe' in lines
runs = [line for line in lines if line.startswith('"%WORK%\\%EXE%"')]
assert len(runs) == 2, runs
check_run_words("batch", runs[0].split(">")[0].split()[1:])
assert runs[1].split(">")[0].split()[1:] == ["-n", "-c"], runs[1]
assert any(line.startswith("if errorlevel 1 ") for line in lines), "the copy is checked with if errorlevel"
assert '"%STATUS%"=="3010"' in bat and '"%STATUS%"=="87"' in bat, "3010 waits for the restart, 87 marks nothing"
found = re.search(r"for %%k in \((.*?)\) do", bat).group(1)
words = re.findall(r'"([^"]*)"', found)
check_filter("batch", lambda plan: any(word in line for word in words for line in plan))
print("batch example: ok")
PY

if command -v pwsh >/dev/null; then
    printf '%s' "$powershell" >"${TMPDIR:-/tmp}/pellsweep-example.ps1"
    pwsh -NoProfile -Command '$errors = $null; [System.Management.Automation.Language.Parser]::ParseFile($args[0], [ref]$null, [ref]$errors) | Out-Null; if ($errors) { $errors; exit 1 }' "${TMPDIR:-/tmp}/pellsweep-example.ps1"
    echo "powershell example: parsed"
fi
