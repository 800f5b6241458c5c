#!/usr/bin/env python3
"""Runs the README's commands as written, in the order written, as a newcomer on a fresh clone
would, after scripts/main.sh (whose build folder, build/main, and demo sound they use).

usage: scripts/readme_check.py

Every command of the README's code blocks from "## Commands" on is a row: it runs through bash
in a scratch folder that mirrors the clone (one link per top-level entry, so the commands'
relative paths and $PWD work and the files they write stay out of the clone), with the
environment the earlier rows exported, and must end with status 0 within its time limit. A row
that names an output must leave it there and not empty. The only changes to the text are that
the installation prefix /opt/trv and the host's output folder /tmp become scratch folders. The
commands that other phases of scripts/test.sh run (the main command, the test command itself,
the preset builds, the build without the tests, the benchmarks and the fuzz runs) are named and
skipped here; any other command runs. Before any runs, every command that names a build folder
must come after one that makes it (the main command makes build/main, -B and --preset the
folders they name). Exit status 0 when every row holds.
"""
import glob
import os
import re
import shlex
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LIMIT_SECONDS = 300

# (pattern of a command, why it is not run here): each is run by another phase of the test
# script, or is a benchmark of minutes.
COVERED = [
    (r"^scripts/main\.sh$", "the main phase runs it (--quick)"),
    (r"^scripts/test\.sh$", "this check is part of it"),
    (r"^cmake -S \. -B build/lib -G Ninja -DBUILD_TESTING=OFF",
     "the library-only phase configures and builds the same (build/library-only)"),
    (r"^cmake --preset default", "the default phase configures, builds and tests it"),
    (r"^cmake --build --preset default", "the default phase builds it"),
    (r"^bench/(analysis_vs_aubio|structure_memory\.py) ",
     "a benchmark of minutes on generated sounds, run by hand"),
    (r"^build/main/bench/|^bench/", "a benchmark: the main phase runs it on a short input"),
    (r"^(FUZZ_\w+=\S+ )*scripts/fuzz\.sh", "the fuzz phase runs the targets"),
]


# (pattern of a command, the files it must leave, as globs: {clone}, {prefix} and {host} name the
# scratch clone, the installation prefix and the host's output folder). Matching files are
# removed before the command runs.
LEAVES = [
    (r"^cmake --install build/main", ["{prefix}/bin/trv", "{prefix}/lib/*/pkgconfig/trvk_float.pc"]),
    (r"^\./stretch_host", ["{host}/tone.wav", "{host}/clicks.wav"]),
    (r"cpack -G DEB", ["{clone}/build/main/libtrv[0-9]*_*.deb", "{clone}/build/main/libtrv-dev_*.deb",
                       "{clone}/build/main/trv_*.deb"]),
]


# The build folders commands make: (pattern, folder; \1 in it is the pattern's group).
BUILDS = [
    (r"^scripts/main\.sh", "build/main"),
    (r"-B (build/[\w.-]+)", r"\1"),
    (r"--preset (\w+)", r"build/\1"),
]


def unbuiltFolders(rows):
    """The commands that name a build folder no command before them makes: a newcomer who
    follows the README in order finds nothing there."""
    built = set()
    found = []
    for command in rows:
        for folder in set(re.findall(r"\b(build/[\w.-]+)", command)):
            if folder not in built and not re.search(r"-B " + re.escape(folder) + r"\b", command):
                found.append((command, folder))
        for pattern, folder in BUILDS:
            for match in re.finditer(pattern, command):
                built.add(match.expand(folder))
    return found


def commands(readme):
    """The README's commands from "## Commands" on: the lines of its indented code blocks, a
    line ending in a backslash joined with the next, comment lines left out."""
    lines = readme.split("\n")
    start = next(i for i, line in enumerate(lines) if line.startswith("## Commands"))
    found = []
    pending = ""
    for line in lines[start:]:
        if not line.startswith("    "):
            pending = ""
            continue
        text = line[4:]
        if pending:
            text = pending + " " + text.strip()
            pending = ""
        if text.endswith("\\"):
            pending = text[:-1].rstrip()
            continue
        if text.strip() and not text.lstrip().startswith("#"):
            found.append(text.strip())
    return found


def outputs(command):
    """The files a command names as its outputs: the target of '>', the word after -o, and the
    last word of a trv command line (its redirections aside) when it is a file name."""
    try:
        words = shlex.split(command, comments=True)
    except ValueError:
        return []
    named = []
    plain = []
    i = 0
    while i < len(words):
        if words[i] in (">", "<", "-o") and i + 1 < len(words):
            if words[i] != "<":
                named.append(words[i + 1])
            if words[i] != "-o":
                i += 2
                continue
        plain.append(words[i])
        i += 1
    if plain and plain[0] == "trv" and "." in plain[-1] and not plain[-1].startswith("-"):
        named.append(plain[-1])
    return named


def main():
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        rows = commands(f.read())
    if not os.path.isfile(os.path.join(ROOT, "build/main/demo/demo.wav")):
        print("readme check: run scripts/main.sh first (no build/main/demo/demo.wav)")
        return 1
    failures = 0
    for command, folder in unbuiltFolders(rows):
        print(f"= {command}\n  FAILED: no command before it builds {folder}")
        failures += 1
    with tempfile.TemporaryDirectory() as scratch:
        clone = os.path.join(scratch, "clone")
        os.mkdir(clone)
        for entry in os.listdir(ROOT):
            if entry != ".git":
                os.symlink(os.path.join(ROOT, entry), os.path.join(clone, entry))
        prefix = os.path.join(scratch, "prefix")
        hostOut = os.path.join(scratch, "host")
        os.mkdir(hostOut)
        envFile = os.path.join(scratch, "env")
        env = dict(os.environ)
        for command in rows:
            reason = next((why for pattern, why in COVERED if re.search(pattern, command)), None)
            if reason is not None:
                print(f"= {command}\n  not run here: {reason}")
                continue
            text = command.replace("/opt/trv", prefix)
            text = re.sub(r"^(\./stretch_host) /tmp\b", r"\1 " + hostOut, text)
            print(f"+ {command}")
            places = {"clone": clone, "prefix": prefix, "host": hostOut}
            leaves = [p.format(**places) for pattern, files in LEAVES
                      if re.search(pattern, command) for p in files]
            for name in outputs(text):
                path = os.path.join(clone, name)
                if os.path.lexists(path):
                    os.remove(path)
            for pattern in leaves:
                for path in glob.glob(pattern):
                    os.remove(path)
            # The environment after the command is kept for the next rows (its exports).
            script = text + "\nstatus=$?\nenv -0 > " + shlex.quote(envFile) + "\nexit $status\n"
            try:
                run = subprocess.run(["bash", "-c", script], cwd=clone, env=env,
                                     stdin=subprocess.DEVNULL, capture_output=True,
                                     timeout=LIMIT_SECONDS)
            except subprocess.TimeoutExpired:
                print(f"  FAILED: no end within {LIMIT_SECONDS} s")
                failures += 1
                continue
            if run.returncode != 0:
                print(run.stdout.decode(errors="replace")[-2000:])
                print(run.stderr.decode(errors="replace")[-2000:])
                print(f"  FAILED: status {run.returncode}")
                failures += 1
                continue
            if command.split()[:2] == ["trv", "--help"] and not run.stdout:
                print("  FAILED: no help on standard output")
                failures += 1
            for name in outputs(text):
                path = os.path.join(clone, name)
                if not os.path.isfile(path) or os.path.getsize(path) == 0:
                    print(f"  FAILED: no {name}, or an empty one")
                    failures += 1
            for pattern in leaves:
                if not glob.glob(pattern):
                    print(f"  FAILED: nothing matches {pattern}")
                    failures += 1
            with open(envFile, "rb") as f:
                env = dict(item.split("=", 1) for item in
                           f.read().decode(errors="surrogateescape").split("\0") if "=" in item)
    print(f"readme check: {len(rows)} commands, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
