#!/usr/bin/env python3
"""Reads the imports of the pages' TypeScript and names every one that runs
against their layout: web/src/shared/ serves the pages and never imports
one, and a page (web/src/pages/<page>/) imports only its own folder, shared
and packages. Prints one line per fault ("file:line: why") and exits 1 when
there is any.

    check_imports.py [ROOT]    (ROOT defaults to the tree this file lies in)
"""

import os
import posixpath
import re
import sys

from check_report import report, root_of

SOURCES = "web/src"
SOURCE = re.compile(r"\.(ts|tsx|js|mjs)$")
# Static imports and re-exports (over several lines), side-effect imports, dynamic imports.
IMPORTS = (
    re.compile(r"(?:^|\n)[ \t]*(?:import|export)\s[^;'\"]*?\bfrom\s*(['\"])(?P<target>.+?)\1"),
    re.compile(r"(?:^|\n)[ \t]*import\s*(['\"])(?P<target>.+?)\1"),
    re.compile(r"\bimport\(\s*(['\"])(?P<target>.+?)\1\s*\)"),
)


def area_of(relpath):
    """("shared", None), ("page", name), or ("other", None) for a path under web/src."""
    parts = relpath.split("/")
    if parts[:3] == ["web", "src", "shared"]:
        return ("shared", None)
    if parts[:3] == ["web", "src", "pages"] and len(parts) > 4:
        return ("page", parts[3])
    return ("other", None)


def sources(root):
    for folder, dirs, files in os.walk(os.path.join(root, SOURCES)):
        dirs.sort()
        for name in sorted(files):
            if SOURCE.search(name):
                yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def imports_of(text):
    """(line, target) for every import of the text, in order."""
    found = set()
    for pattern in IMPORTS:
        for m in pattern.finditer(text):
            line = text.count("\n", 0, m.start("target")) + 1
            found.add((line, m.group("target")))
    return sorted(found)


def resolve(relpath, target):
    """The imported path relative to the root, or None for a package."""
    target = target.split("?", 1)[0]
    if target.startswith("/"):
        return posixpath.normpath("web" + target)
    if not target.startswith("."):
        return None
    return posixpath.normpath(posixpath.join(posixpath.dirname(relpath), target))


def fault_of(relpath, target):
    imported = resolve(relpath, target)
    if imported is None:
        return None
    if not (imported + "/").startswith(SOURCES + "/"):
        return f"imports '{target}' from outside {SOURCES}"
    (kind, page), (to_kind, to_page) = area_of(relpath), area_of(imported)
    if kind == "shared" and to_kind == "page":
        return f"shared imports '{target}' of the {to_page} page"
    if kind == "page" and to_kind == "page" and page != to_page:
        return f"the {page} page imports '{target}' of the {to_page} page"
    return None


def check(root):
    faults = []
    for rel in sources(root):
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for line, target in imports_of(text):
            fault = fault_of(rel, target)
            if fault:
                faults.append(f"{rel}:{line}: {fault}")
    return faults


def main(argv):
    return report(check(root_of(argv)), "some imports run across the pages: what two share goes in web/src/shared",
                  "every page imports only its own folder, shared and packages")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
