"""Planted trees for the tests of the checks in tools/, which this module
puts on the import path."""

import os
import shutil
import sys
import tempfile

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools"))


def plant(root, files):
    """Writes each file (a path under root: its text)."""
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


def planted(files, config):
    """A new temporary tree with the real tree's `config` file and `files`; the caller removes it."""
    root = tempfile.mkdtemp()
    os.makedirs(os.path.join(root, os.path.dirname(config)), exist_ok=True)
    shutil.copy(os.path.join(ROOT, config), os.path.join(root, config))
    plant(root, files)
    return root
