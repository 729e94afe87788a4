#!/usr/bin/env python3
"""Checks that every C and C++ file of ours reads as the committed .clang-format
writes it. Prints clang-format's own complaints (file, line and what differs)
and exits 1 when any file differs.

    check_format.py [ROOT]    (ROOT defaults to the tree this file lies in)
"""

import os
import re
import shutil
import subprocess
import sys

from check_report import report, root_of

FOLDERS = ("src", "config", "tests", "bench", "tools")
SOURCE = re.compile(r"\.(c|cc|cpp|h|hpp)$")
# Checked-in inputs, not code of ours.
SKIPPED = ("tests/fuzz/corpus",)
BATCH = 64


def sources(root):
    for top in FOLDERS:
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            rel_folder = os.path.relpath(folder, root)
            if any(rel_folder == s or rel_folder.startswith(s + os.sep) for s in SKIPPED):
                dirs[:] = []
                continue
            for name in sorted(files):
                if SOURCE.search(name):
                    yield os.path.join(rel_folder, name)


def clang_format():
    for name in ("clang-format", "clang-format-14"):
        found = shutil.which(name)
        if found:
            return found
    return None


def check(root):
    """clang-format's complaints, one string per file that differs."""
    program = clang_format()
    if program is None:
        return ["clang-format is not installed (scripts/install-deps.sh installs it)"]
    files = list(sources(root))
    faults = []
    for start in range(0, len(files), BATCH):
        batch = files[start:start + BATCH]
        run = subprocess.run([program, "--dry-run", "--Werror", *batch], cwd=root, capture_output=True, text=True)
        if run.returncode != 0:
            faults.append(run.stderr.strip() or f"clang-format failed on {batch[0]}…")
    return faults


def main(argv):
    return report(check(root_of(argv)), "some files differ from .clang-format: run clang-format -i on them",
                  "every file reads as .clang-format writes it")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
