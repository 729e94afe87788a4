#!/usr/bin/env python3
"""What the idle program holds in its main process, per mapping (by hand; not
part of CTest).

Starts the program under Xvfb through the e2e harness, waits until every page
has loaded and a few seconds more, and reads /proc/PID/smaps: the resident
size by kind (the program's binary, malloc's main heap, other anonymous
memory such as thread stacks and the other threads' arenas, memory shared
with the web processes and the X server, libraries, other files) and the
largest mappings, each with the part of it that is anonymous (a library's
relocated data, its own heap). A batch's peak is this plus what the workers
hold, so this is the floor the peers' summed peak is measured against.

    python3 bench/idle_memory.py [--bin build/corvalind] [--top 30] [--settle 3]
"""

import argparse
import collections
import os
import re
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402

MAPPING = re.compile(r"^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$")


def kind(name, binary):
    if name == binary:
        return "program binary"
    if name == "[heap]":
        return "main heap"
    if name in ("", "[stack]"):
        return "anonymous (threads' stacks and arenas, libraries' own maps)"
    if name.startswith(("/memfd:", "/SYSV", "/dev/shm")):
        return "shared with the web processes and the X server"
    if ".so" in os.path.basename(name):
        return "libraries"
    return "other files (fonts, locale, caches)"


def read_mappings(pid):
    """{mapping name: [resident KiB, anonymous KiB]}, mappings of one name summed."""
    sizes = collections.defaultdict(lambda: [0, 0])
    name = None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            match = MAPPING.match(line)
            if match:
                name = match.group(1).strip()
            elif line.startswith("Rss:"):
                sizes[name][0] += int(line.split()[1])
            elif line.startswith("Anonymous:"):
                sizes[name][1] += int(line.split()[1])
    return sizes


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", default=harness.BIN)
    parser.add_argument("--top", type=int, default=30)
    parser.add_argument("--settle", type=float, default=3.0, help="seconds after the pages loaded")
    args = parser.parse_args()
    binary = os.path.realpath(args.bin)
    desktop = harness.Desktop()
    app = None
    try:
        app = harness.App(desktop, program=binary).start()
        time.sleep(args.settle)  # the pages' first frames and timers settle; nothing is waited for here
        pid = app.proc.pid
        sizes = read_mappings(pid)
        with open(f"/proc/{pid}/status") as f:
            threads = next(line.split()[1] for line in f if line.startswith("Threads:"))
    finally:
        if app:
            app.stop()
        desktop.close()

    total = sum(rss for rss, _ in sizes.values())
    anonymous = sum(anon for _, anon in sizes.values())
    print(f"{binary}: resident {total / 1024:.1f} MiB, of it anonymous {anonymous / 1024:.1f} MiB; "
          f"{threads} threads")
    kinds = collections.defaultdict(lambda: [0, 0])
    for name, (rss, anon) in sizes.items():
        kinds[kind(name, binary)][0] += rss
        kinds[kind(name, binary)][1] += anon
    print("\n| kind | resident MiB | of it anonymous MiB |\n|---|---|---|")
    for name, (rss, anon) in sorted(kinds.items(), key=lambda item: -item[1][0]):
        print(f"| {name} | {rss / 1024:.1f} | {anon / 1024:.1f} |")
    print(f"\n| mapping (largest {args.top}) | resident MiB | of it anonymous MiB |\n|---|---|---|")
    for name, (rss, anon) in sorted(sizes.items(), key=lambda item: -item[1][0])[:args.top]:
        print(f"| {os.path.basename(name) or '(anonymous)'} | {rss / 1024:.1f} | {anon / 1024:.1f} |")


if __name__ == "__main__":
    main()
