#!/usr/bin/env python3
"""Checks that the pages' TypeScript (web/src and tests/pages) reads as the
committed web/.prettierrc.json writes it, with the Prettier pinned in
web/package.json. Prints the files that differ and exits 1 when any does.
`npm --prefix web run format` rewrites them.

    check_page_format.py [ROOT]    (ROOT defaults to the tree this file lies in)
"""

import os
import shutil
import subprocess
import sys

from check_report import TREE, report, root_of

FOLDERS = ("web/src", "tests/pages")
CONFIG = "web/.prettierrc.json"
PRETTIER = os.path.join(TREE, "web", "node_modules", "prettier", "bin", "prettier.cjs")


def sources(root):
    for top in FOLDERS:
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs[:] = sorted(d for d in dirs if d != "node_modules")
            for name in sorted(files):
                if name.endswith(".ts"):
                    yield os.path.relpath(os.path.join(folder, name), root)


def check(root):
    """The files that differ, or why nothing could be checked."""
    node = os.environ.get("CORVALIND_NODE") or shutil.which("node")
    if node is None:
        return ["node is not installed (scripts/install-deps.sh installs it)"]
    if not os.path.isfile(PRETTIER):
        return [f"{PRETTIER} is missing: the build's npm ci installs it"]
    files = list(sources(root))
    if not files:
        return []
    run = subprocess.run([node, PRETTIER, "--config", CONFIG, "--no-editorconfig", "--list-different", *files],
                         cwd=root, capture_output=True, text=True)
    if run.returncode == 0:
        return []
    listed = [line.strip() for line in run.stdout.splitlines() if line.strip()]
    return sorted(listed) or [run.stderr.strip() or f"prettier failed ({run.returncode})"]


def main(argv):
    return report(check(root_of(argv)), f"some page sources differ from {CONFIG}: run npm --prefix web run format",
                  f"every page source reads as {CONFIG} writes it")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
