#!/usr/bin/env python3
"""tess's installed bash or zsh completion, driven through the shell itself
(complete.bash, complete.zsh): the cases of completion_cases.txt, and for
every command the options and choices `tess COMMAND --help` lists. Also
checks that the completion is installed where the shell looks.

usage: completion.py bash|zsh DEST TESS
"""
import os
import re
import subprocess
import sys
import tempfile

import tess_help

shell, dest, tess = sys.argv[1], sys.argv[2], sys.argv[3]
here = os.path.dirname(os.path.abspath(__file__))
failures = []

# Where the shell looks, as the shell's own packages say.
if shell == "bash":
    where = subprocess.run(["pkg-config", "--variable=completionsdir", "bash-completion"],
                           capture_output=True, text=True, check=True).stdout.strip()
    installed = os.path.join(where, "tess")
    driver = ["bash", "--norc", "--noprofile", os.path.join(here, "complete.bash"), dest]
else:
    fpath = subprocess.run(["zsh", "-f", "-c", "print -l $fpath"], capture_output=True, text=True,
                           check=True).stdout.split()
    installed = "/usr/share/zsh/vendor-completions/_tess"
    if os.path.dirname(installed) not in fpath:
        failures.append(f"{os.path.dirname(installed)} is not in zsh's fpath {fpath}")
    driver = ["zsh", "-f", os.path.join(here, "complete.zsh"), dest + os.path.dirname(installed)]
if not os.path.isfile(dest + installed):
    failures.append(f"no {installed} in the installed tree")

# The table, then what tess --help says.
cases = {}
with open(os.path.join(here, "completion_cases.txt"), encoding="utf-8") as f:
    for line in f:
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        only, _, rest = line.partition(": ") if re.match(r"(bash|zsh): ", line) else ("", "", line)
        if only and only != shell:
            continue
        typed, _, expected = rest.partition("=>")
        cases[typed.strip()] = set(expected.split())

for command in tess_help.command_names(tess):
    shown = tess_help.CommandHelp(tess, command)
    cases[f"tess {command} <-->"] = {form.split()[0] for form, _ in shown.options}
    for form, _ in shown.options:
        option, _, value = form.partition(" ")
        if "|" in value:
            cases[f"tess {command} {option} <>"] = set(value.split("|"))

with tempfile.TemporaryDirectory() as folder:
    for name in ["key.pem", "notes.txt"]:
        open(os.path.join(folder, name), "w").close()
    os.mkdir(os.path.join(folder, "keys"))
    env = {k: v for k, v in os.environ.items() if not k.startswith("TESS_CASE_")}
    env.update(TESS_CASE_SECRET="1", TESS_CASE_TOKEN="1")
    result = subprocess.run(driver, input="".join(c + "\n" for c in cases), capture_output=True, text=True,
                            cwd=folder, env=env, timeout=240)
    offered = {}
    for line in result.stdout.splitlines():
        typed, _, words = line.partition(" => ")
        offered[typed] = set(words.split())
    if result.returncode != 0:
        failures.append(f"the {shell} driver failed: {result.stdout}{result.stderr}")

    for typed, expected in cases.items():
        if typed not in offered:
            failures.append(f"{typed}: no answer")
        elif offered[typed] != expected:
            failures.append(f"{typed}: offered {sorted(offered[typed])}, expected {sorted(expected)}")

    # Every key kind offered is one tess makes.
    for kind in offered.get("tess keygen <>", ()):
        run = subprocess.run([tess, "keygen", kind], capture_output=True, text=True, cwd=folder)
        if run.returncode != 0:
            failures.append(f"tess keygen {kind}, as offered, fails: {run.stderr.strip()}")

for failure in failures:
    print("FAIL:", failure)
if failures:
    sys.exit(1)
print(f"{shell} completion: {len(cases)} cases ok")
