#!/usr/bin/env bash
# Checks the fleet examples of README.md against the program:
# - the Ansible play parses as YAML, and its logic holds: the build picked for each
#   architecture, -e and -c without -r, what each exit status of the two runs
#   (before and after the restart) leads to, and the preview's filter, evaluated on a clean and an unclean plan (with Jinja where installed);
# - the PowerShell loop parses where pwsh is installed, and is read line by line for
#   the same points (build, -e, -c, 3010, the cleanup once more, the preview, a server
#   that cannot be reached);
# - the batch file keeps to what cmd reads (including Wine's: no || or &&, no findstr)
#   and to the same points (wine.readme.startup_script runs it under Wine's cmd with the
#   real program, through a restart);
# - in each, every run's bundle, log and report lie in a folder of the run's own.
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
python3 - "$sources/src/record/change_names.cpp" <<'PY'
import os, re, sys

# The words each change of a preview begins with, from the program itself.
source = open(sys.argv[1], encoding="utf-8").read()
table = re.search(r"kKindNames\[change::kKindCount\] = \{(.*?)\};", source, re.S).group(1)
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

def check_new_folder(what, words, run_variable):
    """Each run's bundle, log and report lie in the run's own folder, new for each run."""
    for option in ("-l", "-b", "-j"):
        assert run_variable in words[words.index(option) + 1], \
            f"{what}: {option} outside the run's own folder {run_variable}: {words}"

# ---- Ansible
yaml_text = os.environ["YAML_EXAMPLE"]
try:
    import yaml
except ImportError:
    yaml = None
if yaml is None:
    for needed in ("ansible_architecture", "win_reboot", "first.rc == 3010", " -e ", " -n -c", "assert", "Get-Date"):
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
    cleanups = [task for task in tasks if module(task) == "win_shell"]
    assert len(cleanups) == 2, "the cleanup, and once more after the restart"
    first, second = cleanups
    assert [task["register"] for task in cleanups] == ["first", "second"]
    assert all(task.get("failed_when") is False for task in cleanups), \
        "a run must not fail before its logs are fetched"
    previews = [task for task in tasks if module(task) == "win_command"]
    assert len(previews) == 1, "one preview"
    preview = previews[0]
    assert tasks.index(first) < tasks.index(second) < tasks.index(preview)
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
            # Ansible templates a variable's value too: render until nothing is left to render.
            for _ in range(5):
                rendered = env.from_string(text).render(**{**variables, **names})
                if rendered == text:
                    break
                text = rendered
            return rendered
        variables["inventory_hostname"] = "host"
        for architecture, wanted in (("64-bit", "Pellsweep64.exe"), ("32-bit", "Pellsweep.exe"),
                                     ("64 bits", "Pellsweep64.exe"), ("32 bits", "Pellsweep.exe")):
            picked = render(variables["pellsweep"], ansible_architecture=architecture)
            assert picked == wanted, f"{architecture}: {picked}"
            copy = tasks[modules.index("win_copy")]["ansible.windows.win_copy"]
            assert render(copy["src"], pellsweep=picked) == wanted
            copied = render(copy["dest"], pellsweep=picked)
            for task in cleanups:
                script = render(task["ansible.windows.win_shell"], pellsweep=picked).splitlines()
                calls = [line for line in script if line.startswith("& ")]
                assert len(calls) == 1, script
                words = calls[0].split(">")[0].split()
                assert words[1].strip("'") == copied, f"the run starts the copied build: {words}"
                check_run_words("yaml", [word.strip('"') for word in words])
                check_new_folder("yaml", words, "$folder")
                assert any("Get-Date" in line for line in script if line.startswith("$run =")), \
                    "the run's folder is named by date and time"
                assert f"$folder = \"{render(variables['work'])}\\$run\"" in script, script
                assert script[-2:] == ["$run", "exit $status"], "prints the folder, ends with the status"
            assert render(preview["ansible.windows.win_command"], pellsweep=picked).split()[1:] == ["-n", "-c"]
        # Each run's files are fetched from its own folder, whose name the run printed last.
        work = render(variables["work"])
        for task in tasks:
            if module(task) == "fetch":
                fetch = task["ansible.builtin.fetch"]
                names = {"first": {"stdout_lines": ["1"]}, "second": {"stdout_lines": ["2"]}}
                fetched = {(render(fetch["src"], item=item, **names), render(fetch["dest"], item=item, **names))
                           for item in task["loop"]}
                assert fetched in ({(f"{work}\\{run}\\{item}", f"logs/host/{run}/{item}") for item in task["loop"]}
                                   for run in ("1", "2")), fetched
                assert {"pellsweep.log", "report.jsonl"} <= set(task["loop"]), task["loop"]
        # What runs after the first cleanup, for each exit status of the two runs: stop at a fail task that fires.
        def reached(first_rc, second_rc=None):
            done = []
            for task in tasks[tasks.index(first) + 1:]:
                when = task.get("when")
                names = {"first": {"rc": first_rc}, "second": {"rc": second_rc}}
                if when is not None and not env.compile_expression(when)(**names):
                    continue
                done.append(module(task))
                if module(task) == "fail":
                    break
            return done
        assert reached(0) == ["fetch", "win_command", "assert"], reached(0)
        assert reached(3010, 0) == ["fetch", "win_reboot", "win_shell", "fetch", "win_command", "assert"], \
            reached(3010, 0)
        assert reached(3010, 3010) == reached(3010, 0), reached(3010, 3010)
        assert reached(3010, 1) == ["fetch", "win_reboot", "win_shell", "fetch", "fail"], reached(3010, 1)
        assert reached(1) == ["fetch", "fail"], reached(1)
        assert reached(87) == ["fetch", "fail"], reached(87)
        check = tasks[modules.index("assert")]["ansible.builtin.assert"]["that"]
        check_filter("yaml", lambda plan: not env.compile_expression(check)(
            plan={"stdout_lines": plan}, leftover=variables["leftover"]))
    print("yaml example: ok")

# ---- PowerShell (no parser here: read for what it must do)
ps = os.environ["POWERSHELL_EXAMPLE"]
for needed in ("[Environment]::Is64BitOperatingSystem", "PROCESSOR_ARCHITEW6432", "'Pellsweep64.exe'",
               "'Pellsweep.exe'", "-ErrorAction Stop", "catch {", "finally {", "if ($session) { Remove-PSSession",
               "$exit -eq 3010", "Restart-Computer", "$LASTEXITCODE", "Get-Date -Format"):
    assert needed in ps, "powershell example lacks " + needed
assert ps.index("try {") < ps.index("New-PSSession") < ps.index("catch {"), "New-PSSession inside the try"
runs = [line.strip() for line in ps.splitlines() if line.strip().startswith('& "C:\\Windows\\Temp\\pellsweep\\$exe"')]
assert len(runs) == 2, runs
words = runs[0].split(">")[0].split()
check_run_words("powershell", [word.strip('"') for word in words])
check_new_folder("powershell", words, "$run")
assert runs[1].split()[2:] == ["-n", "-c"], runs[1]
cleanups = [line.strip() for line in ps.splitlines() if "= Invoke-Cleanup " in line]
assert len(cleanups) == 2, "the cleanup, and once more after the restart: " + repr(cleanups)
assert ps.index(cleanups[0]) < ps.index("Restart-Computer") < ps.rindex(cleanups[1]) < ps.index(runs[1]), \
    "the cleanup once more after the restart, then the preview"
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

# ---- batch file (run under Wine's cmd with the real program by wine.readme.startup_script)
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
words = runs[0].split(">")[0].split()
check_run_words("batch", [word.strip('"') for word in words[1:]])
check_new_folder("batch", words, "%RUN%")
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
