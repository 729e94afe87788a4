#!/usr/bin/env python3
"""Reads the #include lines of the sources and names every include that runs
against the floors: base <- formats <- application <- platform interfaces <-
the Linux platform <- main. Prints one line per fault ("file:line: why") and
exits 1 when there is any.

    check_includes.py [ROOT]    (ROOT defaults to the tree this file lies in)
"""

import os
import re
import sys

from check_report import report, root_of

FORMATS = ("src/convert", "src/imagefx", "src/media", "src/video_tools", "src/archive", "src/text_formats",
           "src/epub", "src/pdf_tools")
# Desktop toolkit headers: only the Linux platform and main may include them.
DESKTOP_HEADERS = re.compile(r"^(gtk|gdk|gdkx|glib|gio|gobject|X11|webkit2?|JavaScriptCore|jsc|libsoup)[/.-]"
                             r"|^(glib|gio|gtk|gdk|webkit2|X11)$")
# The SVG codec draws through librsvg and cairo, which bring GLib with them.
DESKTOP_EXCEPTIONS = {"src/convert/svg.cpp"}
SOURCE = re.compile(r"\.(c|cc|cpp|h|hpp)$")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
# Generated headers that sit at the base floor: the build settings and the embedded resources.
GENERATED_BASE = ("config/build_settings.hpp", "embedded/")
# Inside the formats floor, the converters stand on each other in this order: (lower, higher) means the
# higher may include the lower. Images decode video frames through media; the PDF tools draw pictures and
# lay out text; books read and write archives, text and PDFs.
FORMAT_ORDER = (
    ("src/media", "src/convert"),
    ("src/convert", "src/imagefx"),
    ("src/media", "src/video_tools"),
    ("src/archive", "src/text_formats"),
    ("src/text_formats", "src/pdf_tools"),
    ("src/convert", "src/pdf_tools"),
    ("src/pdf_tools", "src/epub"),
)


def folder_of(relpath):
    return os.path.dirname(relpath)


def format_module_of(relpath):
    """The converter folder a file belongs to (src/pdf_tools/engine is part of src/pdf_tools)."""
    return "/".join(relpath.split("/")[:2])


def below(order):
    """For each folder, every folder it stands on, following the order through."""
    lower = {}
    for low, high in order:
        lower.setdefault(high, set()).add(low)
    changed = True
    while changed:
        changed = False
        for high, lows in lower.items():
            more = set().union(*(lower.get(low, set()) for low in lows)) - lows
            if more:
                lows |= more
                changed = True
    return lower


FORMATS_BELOW = below(FORMAT_ORDER)


def floor_of(relpath):
    """The floor a file of ours lies on, or None for files outside the floors."""
    if relpath == "src/main.cpp":
        return "main"
    if relpath.startswith("src/base/") or relpath.startswith("config/"):
        return "base"
    if relpath.startswith("src/platform/linux/"):
        return "platform_linux"
    if relpath.startswith("src/platform/"):
        return "platform"
    if relpath.startswith("src/lib/"):
        return "application"
    for folder in FORMATS:
        if relpath.startswith(folder + "/"):
            return "format"
    return None


# What each floor may include of ours, by the included file's floor.
ALLOWED = {
    "base": {"base"},
    "format": {"base", "format"},
    "platform": {"base", "platform"},
    "application": {"base", "format", "platform", "application"},
    "platform_linux": {"base", "platform", "platform_linux"},
    "main": {"base", "format", "platform", "application", "platform_linux"},
}


def resolve(root, including, target):
    """The included file's path relative to root, or None when it is not ours."""
    if any(target == g or (g.endswith("/") and target.startswith(g)) for g in GENERATED_BASE):
        return "config/build_settings.hpp" if target.startswith("config/") else "src/base/(generated)"
    for base in ("src", "", os.path.dirname(including)):
        candidate = os.path.normpath(os.path.join(base, target))
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def sources(root):
    for top in ("src", "config"):
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(files):
                if SOURCE.search(name):
                    yield os.path.relpath(os.path.join(folder, name), root)


def check(root):
    faults = []
    edges = {}  # (from folder, to folder) -> first "file:line"
    for rel in sources(root):
        floor = floor_of(rel)
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                where = f"{rel}:{number}"
                target = m.group(2)
                if (DESKTOP_HEADERS.search(target) and floor not in ("platform_linux", "main")
                        and rel not in DESKTOP_EXCEPTIONS):
                    faults.append(f"{where}: desktop header <{target}> outside src/platform/linux")
                included = resolve(root, rel, target) if m.group(1) == '"' else None
                if included is None or floor is None:
                    continue
                to_floor = floor_of(included)
                if to_floor is None:
                    continue
                if to_floor not in ALLOWED[floor]:
                    faults.append(f"{where}: {floor} floor includes \"{target}\" of the {to_floor} floor")
                elif floor == "platform" and to_floor == "platform" and os.path.dirname(included) != "src/platform":
                    faults.append(f"{where}: a platform interface includes \"{target}\" of an implementation")
                elif floor == "format" and to_floor == "format":
                    fault = format_order_fault(rel, included)
                    if fault:
                        faults.append(f"{where}: {fault}")
                source_folder, target_folder = folder_of(rel), folder_of(included)
                if source_folder != target_folder:
                    edges.setdefault((source_folder, target_folder), where)
    faults.extend(ring_faults(edges))
    return faults


def format_order_fault(including, included):
    high, low = format_module_of(including), format_module_of(included)
    if high == low or low in FORMATS_BELOW.get(high, set()):
        return None
    if high in FORMATS_BELOW.get(low, set()):
        return f"{high} includes {low}, which stands on it"
    return f"{high} includes {low}, and the converters' order puts neither below the other"


def strongly_connected(nodes, edges):
    """Tarjan's components of the folder graph, each sorted, in a stable order."""
    successors = {n: sorted(b for (a, b) in edges if a == n) for n in nodes}
    index, low, on_stack, stack, components = {}, {}, set(), [], []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for nxt in successors[node]:
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            component = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                component.append(member)
                if member == node:
                    break
            components.append(sorted(component))

    for node in sorted(nodes):
        if node not in index:
            visit(node)
    return sorted(components)


def shortest_ring(start, members, edges):
    """The shortest way round from start back to itself, inside the component."""
    paths = {start: [start]}
    frontier = [start]
    while frontier:
        nxt = []
        for node in frontier:
            for (a, b) in sorted(edges):
                if a != node or b not in members:
                    continue
                if b == start:
                    return paths[node] + [start]
                if b not in paths:
                    paths[b] = paths[node] + [b]
                    nxt.append(b)
        frontier = nxt
    return [start]


def ring_faults(edges):
    """Folders that include each other, directly or round a ring of any length."""
    nodes = {a for a, _ in edges} | {b for _, b in edges}
    faults = []
    for component in strongly_connected(nodes, edges):
        if len(component) < 2:
            continue
        ring = shortest_ring(component[0], set(component), edges)
        steps = [edges[(a, b)] for a, b in zip(ring, ring[1:])]
        if len(component) == 2:
            a, b = component
            faults.append(f"{edges[(a, b)]}: folders {a} and {b} include each other (back at {edges[(b, a)]})")
        else:
            names = ", ".join(component[:-1]) + " and " + component[-1]
            faults.append(f"{steps[0]}: folders {names} include each other round a ring"
                          f" ({' -> '.join(ring)}; then at {', '.join(steps[1:])})")
    return faults


def main(argv):
    faults = check(root_of(argv))
    return report(faults, f"{len(faults)} include(s) against the floors", "includes keep to the floors")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
