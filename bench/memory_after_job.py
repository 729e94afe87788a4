#!/usr/bin/env python3
"""What the resident program gives back after work, through the real program
under Xvfb (run by hand; not part of CTest; test_memory_after_job.py checks
the bound once).

Starts the program and, 10 s after its pages have loaded, takes the summed
PSS of all its processes (the program, its web process, its network
process), each split by kind of mapping; "owned" leaves out the
file-backed part (shared libraries' code, whose share moves with what else
the machine runs). Then twice: a 64-file picture job
(JPEG to PNG by one Shift drop), 10 s, a snapshot; an editor session (a
12-megapixel JPEG opened by a Ctrl drop on Crop and saved with Ctrl+S),
10 s, a snapshot. Prints every snapshot and a table in MiB, with the
difference to idle per process.

    python3 bench/memory_after_job.py [--bin build/corvalind] [--files 64]
"""

import argparse
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402
import process_memory as pm  # noqa: E402
from editor_timing import Checks  # noqa: E402

SETTLE = 10.0


def table(rows):
    names = [n for n in ("corvalind", "web", "network", "all") if any(n in snap for _, snap in rows)]
    idle = rows[0][1]
    lines = ["| moment | " + " | ".join(f"{n} PSS / owned MiB (Δ idle)" for n in names) + " |",
             "|---|" + "---|" * len(names)]
    for title, snap in rows:
        cells = []
        for n in names:
            now, then = snap.get(n, {}), idle.get(n, {})
            cells.append(" / ".join(f"{pm.mib(now.get(k, 0)):.0f} ({pm.mib(now.get(k, 0) - then.get(k, 0)):+.0f})"
                                    for k in ("total", "owned")))
        lines.append(f"| {title} | " + " | ".join(cells) + " |")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", default=harness.BIN)
    parser.add_argument("--files", type=int, default=64)
    parser.add_argument("--cycles", type=int, default=2)
    args = parser.parse_args()

    desktop = harness.Desktop()
    app = harness.App(desktop, env={"LC_ALL": "C"}, program=os.path.abspath(args.bin))
    checks = Checks()
    checks.desktop = desktop  # what the wheel gestures ask of a test case
    log = lambda line: print(line, file=sys.stderr, flush=True)  # noqa: E731
    try:
        app.start()
        rows = [("idle 10 s after start", pm.settle(app.proc.pid, SETTLE))]
        log(f"{rows[-1][0]}: {pm.describe(rows[-1][1])}")
        for cycle in range(1, args.cycles + 1):
            folder = tempfile.mkdtemp(dir=app.home)
            pm.picture_job(checks, app, folder, args.files)
            rows.append((f"{cycle}: {args.files}-file job +10 s", pm.settle(app.proc.pid, SETTLE)))
            log(f"{rows[-1][0]}: {pm.describe(rows[-1][1])}")
            pm.editor_session(desktop, app, folder)
            rows.append((f"{cycle}: then editor session +10 s", pm.settle(app.proc.pid, SETTLE)))
            log(f"{rows[-1][0]}: {pm.describe(rows[-1][1])}")
        print(table(rows))
    finally:
        checks.cleanup()
        app.stop()
        desktop.close()


if __name__ == "__main__":
    main()
