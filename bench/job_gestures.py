#!/usr/bin/env python3
"""Jobs through the real program under Xvfb, from the drop on the wheel to
the result toast, against the peers a user would run (by hand; not part of
CTest).

Two cases, each in paired rounds whose order alternates:
- join: ten short clips (2 s, 1280 x 720, H.264 + AAC) dragged with Ctrl and
  dropped on Join, against `ffmpeg -f concat -safe 0 -i list -c copy`;
- batch: N photo-like 12 MP JPEGs (4000 x 3000, quality 92) dragged with
  Shift and dropped on WEBP, against `xargs -P<cpus> cwebp -q 85`.

Ours is timed from the drop's trace line to the result toast's (the program
stamps every line with the steady clock; the release of the button and the
toast's window coming on screen are printed beside it); a peer from its
process start to its exit. With --cpus the program (and so every worker and
ffmpeg it starts) and the peers run under `taskset -c CPUS`, xargs with one
process per CPU of the set. Several --bin (say the build before a change and
after it) each get a desktop of their own and take their turn in every
round against the same peer run.

Prints each round and a table: ours / peer (min and median), the seconds,
ours / peer up to the job's cv:stats (its outputs and statistics written,
before the toast clears the progress card), ours to the result toast's
window on screen, the load average, the peak resident memory of our main process during the
job and the peers' peak (for xargs, the most its cwebp processes held
together). Each round also prints the CPU of our processes, of the main
process's threads and of the web processes' threads by kind (painting,
compositing, the software rasterizer's pool). --composite runs a
compositor on each desktop, as a user's desktop has (the toast's entrance
plays only there); --dashboard leaves the dashboard open under the drag.

    python3 bench/job_gestures.py [--case join|batch|both] [--rounds 7] [--files 16]
        [--cpus 0,1] [--bin build/corvalind ...] [--composite] [--dashboard]
"""

import argparse
import contextlib
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402
from editor_timing import Checks, TreeMemory  # noqa: E402
from gesture import open_wheel  # noqa: E402

CLIPS = 10
CLIP = {"seconds": 2, "size": "1280x720"}
PHOTO = (4000, 3000)
DISTINCT_PHOTOS = 8  # the batch repeats these under new names
TOAST_HIDDEN_TIMEOUT = 10  # the result toast of the round before hides 4 s after it showed


# --- what the rounds work on -------------------------------------------------
def make_clips(folder, count=CLIPS):
    first = os.path.join(folder, "clip 01.mp4")
    subprocess.run(["ffmpeg", "-loglevel", "error", "-nostdin", "-f", "lavfi", "-i",
                    f"testsrc2=size={CLIP['size']}:rate=30", "-f", "lavfi", "-i",
                    "sine=frequency=440:sample_rate=48000", "-t", str(CLIP["seconds"]), "-c:v", "libx264",
                    "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", "-y", first], check=True)
    clips = [first]
    for i in range(2, count + 1):
        clips.append(shutil.copyfile(first, os.path.join(folder, f"clip {i:02}.mp4")))
    return clips


def make_photos(folder, count):
    """`count` JPEGs named "photo NNN.jpg", made of a few distinct noisy pictures."""
    distinct = []
    for i in range(min(count, DISTINCT_PHOTOS)):
        raw = os.path.join(folder, f".raw {i}.ppm")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-nostdin", "-f", "lavfi", "-i",
                        f"testsrc2=size={PHOTO[0]}x{PHOTO[1]}", "-vf", f"noise=alls={6 + i}:allf=t", "-ss",
                        f"{i * 0.37:.2f}", "-frames:v", "1", "-y", raw], check=True)
        path = os.path.join(folder, f"photo {i + 1:03}.jpg")
        subprocess.run(["vips", "jpegsave", raw, path, "--Q", "92"], check=True)
        os.remove(raw)
        distinct.append(path)
    photos = list(distinct)
    for i in range(len(distinct), count):
        photos.append(shutil.copyfile(distinct[i % len(distinct)], os.path.join(folder, f"photo {i + 1:03}.jpg")))
    return photos


def remove_all_but(folder, keep):
    for name in os.listdir(folder):
        if os.path.join(folder, name) not in keep:
            path = os.path.join(folder, name)
            shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)


# --- peers ---------------------------------------------------------------------
def run_peer(command, cwd=None):
    """Seconds, peak MiB, CPU seconds of a peer and of this bench meanwhile:
    the peak is the most its process tree held at once (sampled), and never
    less than its largest single process's own peak."""
    start, own = time.monotonic(), os.times()
    proc = subprocess.Popen(command, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    with TreeMemory(proc.pid) as tree:
        _, status, usage = os.wait4(proc.pid, 0)
        seconds = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise AssertionError(f"{command} failed: {proc.stderr.read().decode(errors='replace')}")
    proc.stderr.close()
    # ru_maxrss of a waited child is the largest peak among it and its waited descendants.
    bench = sum(os.times()[:2]) - sum(own[:2])
    return seconds, max(tree.peak / 2**20, usage.ru_maxrss / 1024), usage.ru_utime + usage.ru_stime, bench


def output_times(folder, suffix, since_monotonic):
    """Seconds from `since_monotonic` to the first and the last file ending in
    `suffix` in `folder` written (their modification times)."""
    to_monotonic = time.monotonic() - time.time()
    times = sorted(os.stat(os.path.join(folder, n)).st_mtime + to_monotonic - since_monotonic
                   for n in os.listdir(folder) if n.endswith(suffix))
    return (times[0], times[-1]) if times else (None, None)


def pinned(command, cpus):
    return (["taskset", "-c", cpus] if cpus else []) + command


# --- our side --------------------------------------------------------------------
class MainPeak:
    """The peak resident size of one process over a stretch: its high-water
    mark, reset at the start (root may reset it), else sampled."""

    def __init__(self, pid):
        self.pid = pid

    def _hwm_kib(self):
        with open(f"/proc/{self.pid}/status") as f:
            for line in f:
                if line.startswith(("VmHWM:", "VmRSS:")):
                    key, value = line.split()[:2]
                    if key == "VmHWM:":
                        return int(value)
        return 0

    def __enter__(self):
        self.sampled = None
        try:
            with open(f"/proc/{self.pid}/clear_refs", "w") as f:
                f.write("5")
        except OSError:
            self.sampled = TreeMemory(self.pid)
            self.sampled.tree = lambda: [self.pid]
            self.sampled.__enter__()
        return self

    def __exit__(self, *_):
        if self.sampled:
            self.sampled.__exit__()
            self.mib = self.sampled.peak / 2**20
        else:
            self.mib = self._hwm_kib() / 1024


TICK = os.sysconf("SC_CLK_TCK")


def cpu_ticks(stat_path):
    """(name, user + system ticks) of a process or thread, or None once it is gone."""
    try:
        with open(stat_path) as f:
            text = f.read()
    except OSError:
        return None
    name = text[text.index("(") + 1:text.rindex(")")]
    fields = text.rsplit(")", 1)[1].split()
    return name, int(fields[11]) + int(fields[12])


def task_ticks(pid):
    """{thread id: (name, ticks)} of a process's live threads."""
    tasks = {}
    with contextlib.suppress(OSError):
        for tid in os.listdir(f"/proc/{pid}/task"):
            tasks[int(tid)] = cpu_ticks(f"/proc/{pid}/task/{tid}/stat")
    return {t: v for t, v in tasks.items() if v}


def thread_kind(name):
    """A thread's name without its number, so that a pool's threads add up."""
    return re.sub(r"[-:#]?\d+$", "", name) or name


class TreeCpu:
    """CPU seconds spent over a stretch by the program's process tree, its
    X server and this bench, by process; in the main process by its main
    thread, its other threads alive at the end, and the rest (the workers,
    which are gone by then); and in the web processes by kind of thread
    (the painting, the compositing, the software rasterizer's pool)."""

    def __init__(self, pid, others):
        self.pid, self.others = pid, others  # others: {label: pid}

    def _snapshot(self):
        pids = {p: f"/proc/{p}/stat" for p in TreeMemory(self.pid).tree()}
        pids.update({p: f"/proc/{p}/stat" for p in self.others.values()})
        procs = {p: v for p, v in ((p, cpu_ticks(path)) for p, path in pids.items()) if v}
        web = {}
        for p, (name, _) in procs.items():
            if name.startswith("WebKitWeb"):
                web.update(task_ticks(p))
        return procs, task_ticks(self.pid), web

    def __enter__(self):
        self.before = self._snapshot()
        return self

    def __exit__(self, *_):
        after = self._snapshot()
        label = {pid: name for name, pid in self.others.items()}
        self.seconds = {}
        for pid, (name, ticks) in after[0].items():
            was = self.before[0].get(pid, (name, 0))[1]
            key = "main" if pid == self.pid else label.get(pid, name)
            self.seconds[key] = self.seconds.get(key, 0) + (ticks - was) / TICK
        threads, main = {}, self.seconds.get("main", 0)
        for tid, (name, ticks) in after[1].items():
            used = (ticks - self.before[1].get(tid, (name, 0))[1]) / TICK
            key = "main thread" if tid == self.pid else name
            threads[key] = threads.get(key, 0) + used
            main -= used
        threads["workers"] = main
        self.threads = threads
        self.web_threads = {}
        for tid, (name, ticks) in after[2].items():
            key = thread_kind(name)
            used = (ticks - self.before[2].get(tid, (name, 0))[1]) / TICK
            self.web_threads[key] = self.web_threads.get(key, 0) + used


class TraceTail:
    """The program's trace lines written since the last mark. Each call reads
    and parses only what was added since the call before: the bench polls
    while the job runs and must take little CPU from it."""

    def __init__(self, path):
        self.path = path
        self.mark()

    def mark(self):
        self.offset = os.path.getsize(self.path) if os.path.exists(self.path) else 0
        self.parsed, self.rest = [], b""

    def lines(self):
        with open(self.path, "rb") as f:
            f.seek(self.offset)
            text = self.rest + f.read()
            self.offset = f.tell()
        *complete, self.rest = text.split(b"\n")
        self.parsed.extend(json.loads(line) for line in complete if line.strip())
        return self.parsed


class Program:
    """One build of the program, on a desktop of its own."""

    def __init__(self, binary, cpus, name, composite=False, dashboard=False):
        self.name = name
        self.desktop = harness.Desktop()
        if composite:
            self.desktop.composite()
        program, args = os.path.abspath(binary), ["--autostart"]
        if cpus:
            program, args = shutil.which("taskset"), ["-c", cpus, program, *args]
        self.app = harness.App(self.desktop, args, env={"LC_ALL": "C"}, program=program)
        self.app.start()
        self.checks = Checks()
        self.checks.desktop = self.desktop  # what the wheel gestures ask of a test case
        self.tail = TraceTail(self.app.trace_path)
        self.toast = self.desktop.window_ids("toast")[0]
        # A first start opens the dashboard in the middle of the screen, under
        # the drag; a user at work has it closed, as here unless asked.
        if dashboard:
            return
        self.app.close_request("dashboard")
        harness.wait_for(lambda: not any(self.desktop.window_info(w).get("mapped")
                                         for w in self.desktop.window_ids("dashboard")), 10, interval=0.05,
                         what="the dashboard closed")

    def close(self):
        self.checks.cleanup()
        self.app.stop()
        self.desktop.close()

    def toast_mapped(self):
        return self.desktop.window_info(self.toast).get("mapped")

    def job(self, files, key, label, timeout):
        """Drops `files` on `label` and waits for the result toast; answers
        {"seconds": drop → result toast, "released": the button's release →
        result toast, "done": drop → cv:stats (outputs and statistics
        written, before the toast clears the progress card), "on_screen":
        result toast → its window shown (None when not traced), "peak": main
        process MiB, "msg": the result text}."""
        # The round before's result toast goes first, so that every job starts from a hidden toast.
        harness.wait_for(lambda: not self.toast_mapped(), TOAST_HIDDEN_TIMEOUT, interval=0.1,
                         what="the last result toast hidden")
        gesture, opened = open_wheel(self.checks, self.app, files, key)
        gesture.move_to_segment(opened["segs"].index(label))
        self.tail.mark()
        others = {"Xvfb": self.desktop.xvfb.pid, "bench": os.getpid()}
        with MainPeak(self.app.proc.pid) as peak, TreeCpu(self.app.proc.pid, others) as cpu:
            drop = gesture.release()
            self.checks.assertTrue(drop["dispatched"], drop)
            result = harness.wait_for(lambda: self._result(), timeout, interval=0.005,
                                      what=f"the result toast of {label}")
        lines, toast = result
        # A toast window that was concealed traces its coming back on screen.
        on_screen = lambda: next((t for t in self.tail.lines()  # noqa: E731
                                  if t.get("shown") == "toast" and t["t_us"] >= toast["t_us"]), None)
        with contextlib.suppress(AssertionError):
            harness.wait_for(on_screen, 2, interval=0.005)
        shown = on_screen()
        gesture.wait_parked()
        gesture.cleanup()
        drop_us = next(t["t_us"] for t in lines if "drop" in t)
        stats = next((t for t in lines if t.get("event") == "cv:stats"), None)
        return {"seconds": (toast["t_us"] - drop_us) / 1e6, "released": toast["t_us"] / 1e6 - gesture.released_at,
                "done": (stats["t_us"] - drop_us) / 1e6 if stats else None,
                "on_screen": (shown["t_us"] - toast["t_us"]) / 1e6 if shown else None, "peak": peak.mib,
                "msg": toast["payload"]["msg"], "cpu": cpu.seconds, "threads": cpu.threads,
                "web_threads": cpu.web_threads, "drop_us": drop_us,
                "toast_us": toast["t_us"], "progress": sum(1 for t in lines if t.get("event") == "cv:toast")}

    def _result(self):
        lines = self.tail.lines()
        toast = next((t for t in lines if t.get("event") == "cv:toast" and not t["payload"]["work"]), None)
        return (lines, toast) if toast else None


# --- the rounds ---------------------------------------------------------------------
def rounds(programs, count, ours, peer, describe, log):
    """`count` rounds, each running the peer and every program once, the order
    reversed every other round. Answers {program name: [(ours, peer)]}."""
    pairs = {p.name: [] for p in programs}
    sides = ["peer"] + programs
    for r in range(count):
        order = sides if r % 2 == 0 else sides[::-1]
        got = {}
        for side in order:
            got[side if side == "peer" else side.name] = peer() if side == "peer" else ours(side)
        load = os.getloadavg()[0]
        for p in programs:
            pairs[p.name].append((got[p.name], got["peer"], load))
        log(f"round {r}: " + "; ".join(f"{p.name} {describe(got[p.name])}" for p in programs) +
            f"; peer {describe_peer(got['peer'])}; load {load:.1f}")
    return pairs


def join_case(programs, folder, count, cpus, log):
    clips = make_clips(folder)
    keep = set(clips)
    listing = os.path.join(folder, ".peer.ffconcat")
    with open(listing, "w") as f:
        f.writelines(f"file '{c}'\n" for c in clips)
    keep.add(listing)
    peer_out = os.path.join(folder, ".peer.mp4")
    joined = os.path.join(folder, "clip 01 Joined.mp4")

    def ours(program):
        got = program.job(clips, "ctrl", "Join", 60)
        if not os.path.exists(joined):
            raise AssertionError(f"{program.name}: no joined clip ({got['msg']})")
        remove_all_but(folder, keep)
        return got

    def peer():
        got = run_peer(pinned(["ffmpeg", "-nostdin", "-loglevel", "error", "-f", "concat", "-safe", "0", "-i", listing,
                               "-c", "copy", "-y", peer_out], cpus))
        os.remove(peer_out)
        return got

    return rounds(programs, count, ours, peer, describe_ours, log)


def batch_case(programs, folder, files, count, cpus, log):
    photos = make_photos(folder, files)
    keep = set(photos)
    peer_folder = os.path.join(folder, ".peer")
    workers = len(cpus.split(",")) if cpus else os.cpu_count()
    names = "".join(os.path.basename(p) + "\n" for p in photos)

    def ours(program):
        got = program.job(photos, "shift", "WEBP", 60 + files * 3)
        written = [n for n in os.listdir(folder) if n.endswith(".webp")]
        if len(written) != files:
            raise AssertionError(f"{program.name}: {len(written)} of {files} pictures written ({got['msg']})")
        got["outputs"] = output_times(folder, ".webp", got["drop_us"] / 1e6)
        remove_all_but(folder, keep)
        return got

    def peer():
        os.makedirs(peer_folder)
        command = pinned(["sh", "-c", f'xargs -d "\\n" -P{workers} -I{{}} cwebp -quiet -q 85 {{}} '
                                      f'-o "{peer_folder}/{{}}.webp" <<"EOF"\n{names}EOF'], cpus)
        start = time.monotonic()
        got = run_peer(command, cwd=folder) + (output_times(peer_folder, ".webp", start),)
        shutil.rmtree(peer_folder)
        return got

    return rounds(programs, count, ours, peer, describe_ours, log)


def describe_ours(got):
    done = f"{got['done']:.3f}" if got["done"] is not None else "-"
    shown = f"+{got['on_screen'] * 1000:.0f} ms" if got["on_screen"] is not None else "not traced"
    text = (f"{got['seconds']:.3f} s (from the release {got['released']:.3f}, job done {done}, on screen {shown}, "
            f"main {got['peak']:.0f} MiB, {got['progress']} toasts)")
    if "outputs" in got and got["outputs"][0] is not None:
        text += f" outputs {got['outputs'][0]:.2f}–{got['outputs'][1]:.2f} s"
    cpu = ", ".join(f"{k} {v:.2f}" for k, v in sorted(got["cpu"].items(), key=lambda kv: -kv[1]) if v >= 0.01)
    threads = ", ".join(f"{k} {v:.2f}" for k, v in sorted(got["threads"].items(), key=lambda kv: -kv[1]) if v >= 0.01)
    web = ", ".join(f"{k} {v:.2f}" for k, v in sorted(got["web_threads"].items(), key=lambda kv: -kv[1])
                    if v >= 0.01)
    return f"{text}; CPU s: {cpu}; main's threads: {threads}; web threads: {web}"


def describe_peer(got):
    text = f"{got[0]:.3f} s ({got[1]:.0f} MiB, CPU {got[2]:.2f} s, bench {got[3]:.2f} s"
    if len(got) > 4 and got[4][0] is not None:
        text += f", outputs {got[4][0]:.2f}–{got[4][1]:.2f} s"
    return text + ")"


def median_of(values):
    values = [v for v in values if v is not None]
    return f"{statistics.median(values):.3f}" if values else "-"


def table(title, pairs):
    lines = [f"\n{title}",
             "| build | min | median | ours s (median) | peer s (median) | job done: min / median ratio "
             "| ours to on screen s (median) | load | ours main peak MiB | peer peak MiB |",
             "|---|---|---|---|---|---|---|---|---|---|"]
    for name, rows in pairs.items():
        ratios = [ours["seconds"] / peer[0] for ours, peer, _ in rows]
        done = [ours["done"] / peer[0] for ours, peer, _ in rows if ours["done"] is not None]
        done_text = f"{min(done):.2f} / {statistics.median(done):.2f}" if done else "-"
        loads = [load for _, _, load in rows]
        lines.append(
            f"| {name} | {min(ratios):.2f} | {statistics.median(ratios):.2f} | "
            f"{median_of(o['seconds'] for o, _, _ in rows)} | {median_of(p[0] for _, p, _ in rows)} | {done_text} | "
            f"{median_of(o['seconds'] + o['on_screen'] for o, _, _ in rows if o['on_screen'] is not None)} | "
            f"{min(loads):.0f}–{max(loads):.0f} | {max(o['peak'] for o, _, _ in rows):.0f} | "
            f"{max(p[1] for _, p, _ in rows):.0f} |")
    names = list(pairs)
    for other in names[1:]:
        ratios = [a[0]["seconds"] / b[0]["seconds"] for a, b in zip(pairs[other], pairs[names[0]])]
        lines.append(f"{other} / {names[0]}, same rounds: min {min(ratios):.2f}, median {statistics.median(ratios):.2f}")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--case", choices=("join", "batch", "both"), default="both")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--files", type=int, default=16)
    parser.add_argument("--cpus", default="", help="a taskset CPU list for both sides, e.g. 0,1")
    parser.add_argument("--bin", action="append", help="a build of the program (repeatable; default: build/corvalind)")
    parser.add_argument("--composite", action="store_true", help="run a compositor on each desktop, as a user has")
    parser.add_argument("--dashboard", action="store_true", help="leave the dashboard open under the drag")
    args = parser.parse_args()
    binaries = args.bin or [harness.BIN]
    log = lambda line: print(line, file=sys.stderr, flush=True)  # noqa: E731

    folder = tempfile.mkdtemp(prefix="corvalind-job-bench-")
    programs = []
    try:
        for binary in binaries:
            name = os.path.basename(binary)
            while name in (p.name for p in programs):
                name += "'"
            programs.append(Program(binary, args.cpus, name, args.composite, args.dashboard))
        where = f"taskset -c {args.cpus}" if args.cpus else f"{os.cpu_count()} CPUs"
        out = []
        if args.case in ("join", "both"):
            work = os.path.join(folder, "join")
            os.makedirs(work)
            pairs = join_case(programs, work, args.rounds, args.cpus, log)
            out.append(table(f"Join of {CLIPS} clips by copy, drop → result toast, against ffmpeg's concat copy "
                             f"({where})", pairs))
        if args.case in ("batch", "both"):
            work = os.path.join(folder, "batch")
            os.makedirs(work)
            pairs = batch_case(programs, work, args.files, args.rounds, args.cpus, log)
            out.append(table(f"{args.files} × 12 MP JPEG → WEBP, drop → result toast, against xargs cwebp -q 85 "
                             f"({where})", pairs))
        print("\n".join(out))
    finally:
        for program in programs:
            with contextlib.suppress(Exception):
                program.close()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
