#!/usr/bin/env python3
"""Checks the commit messages made after the commit named in
tools/commits_checked_from: the subject and every line of the body at most
72 columns. Prints one line per fault ("commit: why") and exits 1 when
there is any.

Without the history to read (no git, no repository, or a shallow clone that
stops after the named commit) it says so and passes: there is nothing it
could judge.

    check_commits.py [ROOT]    (ROOT defaults to the tree this file lies in)
"""

import os
import shutil
import subprocess
import sys

from check_report import report, root_of

WIDTH = 72
BASELINE_FILE = os.path.join("tools", "commits_checked_from")


def baseline(root):
    with open(os.path.join(root, BASELINE_FILE), encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith("#"):
                return line
    raise ValueError(f"{BASELINE_FILE} names no commit")


def git(root, *args):
    return subprocess.run(["git", "-C", root, *args], capture_output=True, text=True, encoding="utf-8",
                          errors="replace")


def message_faults(commit, message):
    """The faults of one commit's message."""
    lines = message.rstrip("\n").split("\n")
    short = commit[:7]
    faults = []
    if len(lines[0]) > WIDTH:
        faults.append(f"{short}: subject of {len(lines[0])} columns (at most {WIDTH})")
    for number, line in enumerate(lines[1:], 2):
        if len(line) > WIDTH:
            faults.append(f"{short}: line {number} of {len(line)} columns (at most {WIDTH}): {line[:40]}…")
    return faults


def check(root):
    """(faults, note): the faults found, or a note saying why nothing was checked."""
    if shutil.which("git") is None:
        return [], "git is not installed: commit messages not checked"
    inside = git(root, "rev-parse", "--is-inside-work-tree")
    if inside.returncode != 0 or inside.stdout.strip() != "true":
        return [], "no git history here: commit messages not checked"
    start = baseline(root)
    if git(root, "cat-file", "-e", f"{start}^{{commit}}").returncode != 0:
        if git(root, "rev-parse", "--is-shallow-repository").stdout.strip() == "true":
            return [], f"a shallow clone without {start[:7]}: commit messages not checked"
        return [f"{start[:7]} (named in {BASELINE_FILE}) is not in this history"], None
    if git(root, "merge-base", "--is-ancestor", start, "HEAD").returncode != 0:
        return [f"{start[:7]} (named in {BASELINE_FILE}) is not an ancestor of HEAD"], None
    # Merges are the coordinator's, written by git itself.
    listed = git(root, "log", "--no-merges", "--format=%H%x00%B%x01", f"{start}..HEAD")
    if listed.returncode != 0:
        return [f"git log failed: {listed.stderr.strip()}"], None
    faults = []
    for entry in listed.stdout.split("\x01"):
        entry = entry.lstrip("\n")
        if not entry:
            continue
        commit, _, message = entry.partition("\x00")
        faults.extend(message_faults(commit, message))
    return faults, None


def main(argv):
    faults, note = check(root_of(argv))
    if note:
        print(note)
        return 0
    return report(faults, f"some commit messages break the {WIDTH}-column rule: reword them (git rebase -i)",
                  f"every commit message keeps to {WIDTH} columns")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
