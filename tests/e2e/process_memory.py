"""What the program's processes hold, for test_memory_after_job.py and
bench/memory_after_job.py: the proportional set size of the program and of
every process below it (its web and network processes), each process's
share split by kind of mapping, read from /proc.

A 64-file picture job and an editor session (a Ctrl drop of a photo on Crop,
then Ctrl+S) are run through the real program as a user would."""

import os
import shutil
import time

from editor_timing import EditorTimer, TreeMemory, write_photo
from gesture import open_wheel
from harness import wait_for

# The parts a process's PSS is split into, by the name of the mapping.
KINDS = ("heap", "anon", "shared", "file")


def _kind(name):
    if name == "[heap]":
        return "heap"
    if not name or name.startswith("[anon") or name in ("[stack]",):
        return "anon"
    if name.startswith(("/memfd:", "/dev/shm/", "/SYSV", "/dev/dri/")) or "(deleted)" in name:
        return "shared"
    return "file" if name.startswith("/") else "anon"


def role(pid):
    """web or network by the process's name, else that name."""
    try:
        with open(f"/proc/{pid}/comm") as f:
            name = f.read().strip()
    except OSError:
        return None
    if name.startswith("WebKitWebProc"):
        return "web"
    if name.startswith("WebKitNetwork"):
        return "network"
    return name


def process_pss(pid):
    """{kind: KiB} of one process's PSS (and "total"); None once it has gone."""
    parts = dict.fromkeys(KINDS, 0)
    name = ""
    try:
        with open(f"/proc/{pid}/smaps") as f:
            for line in f:
                head = line.split(maxsplit=5)
                if "-" in head[0] and not head[0].endswith(":"):
                    name = head[5].strip() if len(head) > 5 else ""
                elif head[0] == "Pss:":
                    parts[_kind(name)] += int(head[1])
    except OSError:
        return None
    parts["total"] = sum(parts[k] for k in KINDS)
    # What the process made itself. The file-backed part is mostly shared
    # libraries' code, whose share rises and falls as other programs map them.
    parts["owned"] = parts["total"] - parts["file"]
    return parts


def snapshot(pid):
    """{role: {kind: KiB}} summed over the program's process tree, with "all"."""
    out = {}
    for child in TreeMemory(pid).tree():
        parts, name = process_pss(child), "corvalind" if child == pid else role(child)
        if parts is None or name is None:
            continue
        mine = out.setdefault(name, dict.fromkeys(KINDS + ("total", "owned"), 0))
        for key, value in parts.items():
            mine[key] += value
    out["all"] = {key: sum(v[key] for v in out.values()) for key in KINDS + ("total", "owned")}
    return out


def mib(kib):
    return kib / 1024


def describe(snap):
    return ", ".join(f"{name} {mib(v['total']):.0f} MiB (owned {mib(v['owned']):.0f}: heap {mib(v['heap']):.0f}, anon {mib(v['anon']):.0f}, "
                     f"shared {mib(v['shared']):.0f}; file {mib(v['file']):.0f})" for name, v in snap.items())


def settle(pid, seconds):
    """Waits `seconds` (what a user leaves the program alone) and answers the snapshot then."""
    time.sleep(seconds)
    return snapshot(pid)


def picture_job(test, app, folder, count=64, size=(1600, 1200), target="PNG", timeout=120):
    """Converts `count` photos by one Shift drop on `target`; answers once
    every output is written and the result toast is shown."""
    first = write_photo(os.path.join(folder, "shot 00.jpg"), *size)
    files = [first] + [shutil.copyfile(first, os.path.join(folder, f"shot {i:02}.jpg")) for i in range(1, count)]
    before = len(app.events("cv:toast"))
    gesture, opened = open_wheel(test, app, files)
    gesture.move_to_segment(opened["segs"].index(target))
    test.assertTrue(gesture.release()["dispatched"])
    toasts = lambda: [e["payload"] for e in app.events("cv:toast")[before:]]  # noqa: E731
    result = wait_for(lambda: next((t for t in toasts() if not t["work"]), None), timeout,
                      interval=0.2, what="the job's result toast")
    gesture.wait_parked()
    gesture.cleanup()
    outputs = [name for name in os.listdir(folder) if name.endswith("." + target.lower())]
    test.assertEqual(len(outputs), count, result)
    return result


def editor_session(desktop, app, folder, size=(4000, 3000)):
    """Opens a photo in the editor by a Ctrl drop on Crop, saves it with
    Ctrl+S and answers once the editor is hidden again."""
    photo = write_photo(os.path.join(folder, "photo.jpg"), *size)
    timer = EditorTimer(desktop, app)
    try:
        timer.drop(photo, "Crop")
        timer.find_picture()
        timer.save_seconds(os.path.join(folder, "photo Cropped.jpg"))
    finally:
        timer.close()
