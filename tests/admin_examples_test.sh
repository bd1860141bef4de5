#!/usr/bin/env bash
# Checks the fleet examples of README.md: the Ansible playbook parses as YAML and runs
# Pellsweep with win_command, fails on a status other than 0 and fetches the log; the
# PowerShell line parses (where pwsh is installed); the batch file keeps to what cmd reads.
set -euo pipefail
readme=${1:-"$(dirname "$0")/../README.md"}

block() {  # the fenced block of this language in README.md
    awk -v lang="$1" '$0 == "```" lang { on = 1; next } on && $0 == "```" { exit } on { print }' "$readme"
}

yaml=$(block yaml)
[ -n "$yaml" ] || { echo "no yaml example in README.md" >&2; exit 1; }
if python3 -c 'import yaml' 2>/dev/null; then
    printf '%s\n' "$yaml" | python3 -c '
import sys, yaml
play = yaml.safe_load(sys.stdin)
assert isinstance(play, list) and len(play) == 1, "one play"
tasks = play[0]["tasks"]
run = [t for t in tasks if "ansible.windows.win_command" in t]
assert len(run) == 1, "one win_command task"
words = run[0]["ansible.windows.win_command"].split()
assert words[0].endswith("Pellsweep.exe") and "-l" in words and "-c" in words, words
assert run[0]["register"] == "pellsweep" and "pellsweep.rc" in run[0]["failed_when"], "exit status collected"
fetched = [t["ansible.builtin.fetch"]["src"] for t in tasks if "ansible.builtin.fetch" in t]
assert words[words.index("-l") + 1] in fetched, "the log named with -l is fetched"
print("yaml example: ok")
'
else
    echo "python3-yaml not installed: yaml example not parsed"
fi

powershell=$(block powershell)
[ -n "$powershell" ] || { echo "no powershell example in README.md" >&2; exit 1; }
if command -v pwsh >/dev/null; then
    printf '%s' "$powershell" >"${TMPDIR:-/tmp}/pellsweep-example.ps1"
    pwsh -NoProfile -Command '$errors = $null; [System.Management.Automation.Language.Parser]::ParseFile($args[0], [ref]$null, [ref]$errors) | Out-Null; if ($errors) { $errors; exit 1 }' "${TMPDIR:-/tmp}/pellsweep-example.ps1"
    echo "powershell example: ok"
else
    # Without a parser: the braces and parentheses at least pair up.
    python3 - "$powershell" <<'PY'
import sys
text, stack, pairs = sys.argv[1], [], {")": "(", "}": "{"}
quote = None
for c in text:
    if quote:
        if c == quote:
            quote = None
    elif c in "'\"":
        quote = c
    elif c in "({":
        stack.append(c)
    elif c in ")}":
        assert stack and stack.pop() == pairs[c], "unbalanced " + c
assert not stack and quote is None, "unclosed bracket or quote"
print("powershell example: brackets and quotes pair up (pwsh not installed)")
PY
fi

bat=$(block bat)
[ -n "$bat" ] || { echo "no batch example in README.md" >&2; exit 1; }
# Every %NAME% is closed, and the program runs with a log before the log is copied.
printf '%s\n' "$bat" | python3 -c '
import re, sys
text = sys.stdin.read()
for line in text.splitlines():
    assert line.count("%") % 2 == 0, "unpaired %: " + line
    assert line.count("\"") % 2 == 0, "unpaired quote: " + line
run = text.index("Pellsweep.exe -l")
assert text.index("pellsweep.log\" \"%SHARE%") > run, "log copied after the run"
print("batch example: ok")
'
