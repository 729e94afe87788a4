"""Timing the editor through the real program, for bench/editor_open_save.py
and test_editor_speed.py: a real Ctrl drop until the picture is drawn on the
stage, Ctrl+S until the saved file is there, and the peak memory of the
whole process tree meanwhile; beside them the peer programs' runs.

The picture is found on screen by a magenta block in its middle: the stage
is polled a few pixels at a time straight from the X server."""

import ctypes
import ctypes.util
import os
import subprocess
import threading
import time

from gesture import WheelGesture
from harness import wait_for

MAGENTA_BOX = (0.35, 0.35, 0.3, 0.3)  # x, y, w, h as parts of the picture


def write_photo(path, width, height, quality=3):
    """A noisy photo-like JPEG (or PNG by the name) with a magenta block in the middle."""
    x, y, w, h = (round(v * s) for v, s in zip(MAGENTA_BOX, (width, height, width, height)))
    chain = f"noise=alls=8:allf=t,drawbox=x={x}:y={y}:w={w}:h={h}:color=0xFF00FF:t=fill"
    subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", f"testsrc2=size={width}x{height}",
                    "-vf", chain, "-frames:v", "1", "-q:v", str(quality), "-y", path], check=True)
    return path


class ScreenPoints:
    """A few screen pixels read from the X server, cheaply enough to poll."""

    class XImage(ctypes.Structure):
        _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                    ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                    ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                    ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                    ("bits_per_pixel", ctypes.c_int)]

    def __init__(self, display_name):
        self.xlib = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.xlib.XOpenDisplay.restype = ctypes.c_void_p
        self.xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.xlib.XDefaultRootWindow.restype = ctypes.c_ulong
        self.xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.xlib.XGetImage.restype = ctypes.POINTER(self.XImage)
        self.xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                        ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.xlib.XFree.argtypes = [ctypes.c_void_p]
        self.display = self.xlib.XOpenDisplay(display_name.encode())
        if not self.display:
            raise RuntimeError(f"cannot open display {display_name}")
        self.root = self.xlib.XDefaultRootWindow(self.display)

    def pixel(self, x, y):
        """(r, g, b) at a screen point of a 24-bit screen."""
        image = self.xlib.XGetImage(self.display, self.root, x, y, 1, 1, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            return (0, 0, 0)
        data = image.contents.data
        b, g, r = data[0], data[1], data[2]
        # XDestroyImage is a macro: free the pixels, then the image.
        self.xlib.XFree(ctypes.cast(image.contents.data, ctypes.c_void_p))
        self.xlib.XFree(ctypes.cast(image, ctypes.c_void_p))
        return (r, g, b)

    def close(self):
        self.xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xlib.XCloseDisplay(self.display)


def is_magenta(rgb):
    r, g, b = rgb
    return r > 200 and b > 200 and g < 90


def magenta_box(desktop, window_id, step=2, least=400):
    """The screen box (x, y, w, h) of the magenta a shown window holds, read
    every `step` pixels; None while it is hidden or holds too little."""
    info = desktop.window_info(window_id)
    if not info.get("mapped"):
        return None
    w, h = info["width"], info["height"]
    data = desktop.screen_pixels(info["x"], info["y"], w, h)
    xs, ys = [], []
    for y in range(0, h, step):
        row = y * w * 4
        for x in range(0, w, step):
            if is_magenta(tuple(data[row + x * 4:row + x * 4 + 3])):
                xs.append(x)
                ys.append(y)
    if len(xs) < least:
        return None
    return info["x"] + min(xs), info["y"] + min(ys), max(xs) - min(xs) + step, max(ys) - min(ys) + step


def pointer_drag(desktop, start, end, steps=8):
    """A real pointer drag between two screen points, in steps a page sees as moves."""
    (x0, y0), (x1, y1) = start, end
    desktop.run("xdotool", "mousemove", str(x0), str(y0))
    time.sleep(0.1)
    desktop.run("xdotool", "mousedown", "1")
    for i in range(1, steps + 1):
        desktop.run("xdotool", "mousemove", str(x0 + (x1 - x0) * i // steps), str(y0 + (y1 - y0) * i // steps))
        time.sleep(0.02)
    desktop.run("xdotool", "mouseup", "1")
    time.sleep(0.2)


class TreeMemory:
    """The summed resident size of a process and all its descendants,
    sampled every 10 ms on a thread of its own."""

    def __init__(self, pid):
        self.pid = pid
        self.peak = 0
        self._running = False

    @staticmethod
    def _children():
        parents = {}
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                parents.setdefault(int(fields[1]), []).append(int(entry))
            except (OSError, IndexError):
                continue
        return parents

    def tree(self):
        parents, found, todo = self._children(), [], [self.pid]
        while todo:
            pid = todo.pop()
            found.append(pid)
            todo.extend(parents.get(pid, []))
        return found

    def now(self, pids=None):
        total = 0
        for pid in pids or self.tree():
            try:
                with open(f"/proc/{pid}/statm") as f:
                    total += int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")
            except (OSError, IndexError, ValueError):
                continue
        return total

    def __enter__(self):
        self.idle = self.now()
        self.peak = self.idle
        self._running = True
        self._pids = self.tree()
        self._thread = threading.Thread(target=self._sample, daemon=True)
        self._thread.start()
        return self

    def _sample(self):
        rounds = 0
        while self._running:
            if rounds % 10 == 0:
                self._pids = self.tree()  # the web processes may come and go
            self.peak = max(self.peak, self.now(self._pids))
            rounds += 1
            time.sleep(0.01)

    def __exit__(self, *_):
        self._running = False
        self._thread.join()
        self.peak = max(self.peak, self.now())

    @property
    def above_idle_mib(self):
        return (self.peak - self.idle) / 2**20


def run_peer(command, env=None):
    """Seconds and peak resident MiB of one peer run (a child process)."""
    start = time.monotonic()
    proc = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    seconds = time.monotonic() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        raise AssertionError(f"{command[0]} failed: {proc.stderr.read().decode(errors='replace')}")
    proc.stderr.close()
    return seconds, usage.ru_maxrss / 1024


class Checks:
    """What the drop helpers ask of a test case, for use outside one."""

    def __init__(self):
        self.cleanups = []

    def addCleanup(self, fn, *args):  # noqa: N802
        self.cleanups.append((fn, args))

    def assertEqual(self, a, b, msg=None):  # noqa: N802
        if a != b:
            raise AssertionError(msg or f"{a!r} != {b!r}")

    def assertTrue(self, value, msg=None):  # noqa: N802
        if not value:
            raise AssertionError(msg or f"{value!r} is not true")

    def cleanup(self):
        for fn, args in reversed(self.cleanups):
            fn(*args)
        self.cleanups.clear()


class EditorTimer:
    """The editor of a running program, opened by real Ctrl drops."""

    def __init__(self, desktop, app):
        self.desktop = desktop
        self.app = app
        self.screen = ScreenPoints(desktop.display)
        self.memory = TreeMemory(app.proc.pid)
        self.centre = None  # where the picture's magenta block shows
        self.answered = None  # seconds from the last timed drop to its preview's answer

    def close(self):
        self.screen.close()

    def editor_id(self):
        return wait_for(lambda: self.desktop.window_ids("editor"), 10, what="the editor window")[0]

    def mapped(self):
        ids = self.desktop.window_ids("editor")
        return bool(ids) and any(self.desktop.window_info(i).get("mapped") for i in ids)

    def find_picture(self, timeout=30):
        """The screen point of the magenta block's middle, searched once."""
        def find():
            box = magenta_box(self.desktop, self.editor_id(), step=4, least=50)
            return (box[0] + box[2] // 2, box[1] + box[3] // 2) if box else None
        self.centre = wait_for(find, timeout, interval=0.2, what="the picture on the stage")
        return self.centre

    def drop(self, path, label):
        """A real Ctrl drop of `path` on `label`; answers the monotonic time of the button's release."""
        checks = Checks()
        gesture = WheelGesture(self.desktop, self.app, [path])
        checks.addCleanup(gesture.cleanup)
        try:
            gesture.start_drag()
            gesture.tap("ctrl")
            opened = gesture.wait_open()
            checks.assertEqual(opened["mode"], "tools")
            gesture.move_to_segment(opened["segs"].index(label))
            drop = gesture.release()
            checks.assertTrue(drop["dispatched"], drop)
            return gesture.released_at
        finally:
            checks.cleanup()

    def open_seconds(self, path, label, timeout=60):
        """Drop → the picture drawn on the stage, with the tree's peak meanwhile."""
        if self.centre is None:
            raise AssertionError("find_picture() first")
        with self.memory as memory:
            since = self._trace_size()
            released = self.drop(path, label)
            answered_at = self._wait_drawn(label, timeout, since)
            seconds = time.monotonic() - released
            self.answered = answered_at - released
        return seconds, memory.above_idle_mib

    def _trace_size(self):
        try:
            return os.path.getsize(self.app.trace_path)
        except OSError:
            return 0

    def _loaded_since(self, offset):
        """Whether the editor's editor_load answer was traced after `offset`."""
        with open(self.app.trace_path, "rb") as f:
            f.seek(offset)
            return b'{"call":"editor_load","window":"editor","ok"' in f.read()

    def _wait_drawn(self, label, timeout, since):
        """Until this opening's picture shows. A window shown again may show
        its last frame, the previous opening's picture, for a while: the
        picture counts only once this opening's preview has been answered
        (the program traces an answer before it goes out) and, should the
        old picture still show then, once the page's reset has replaced it.
        Answers when the answer was seen."""
        deadline = time.monotonic() + timeout
        while not self._loaded_since(since):
            if time.monotonic() > deadline:
                raise AssertionError(f"no preview was answered after the drop on {label}")
            time.sleep(0.002)
        answered_at = time.monotonic()
        reset_by = time.monotonic() + 2
        while is_magenta(self.screen.pixel(*self.centre)) and time.monotonic() < reset_by:
            time.sleep(0.002)
        while not is_magenta(self.screen.pixel(*self.centre)):
            if time.monotonic() > deadline:
                raise AssertionError(f"the picture never showed after the drop on {label}")
            time.sleep(0.002)
        return answered_at

    def hide(self):
        """Closes an editor with no edits and waits until it is hidden."""
        self.app.close_request("editor")
        wait_for(lambda: not self.mapped(), 20, what="the editor hidden")

    def drag_on_picture(self, dx=80, dy=50):
        """A real pointer drag inside the magenta block: one Redact area."""
        x, y = self.centre
        pointer_drag(self.desktop, (x - dx, y - dy), (x + dx, y + dy), steps=6)

    def save_seconds(self, output, timeout=120):
        """Ctrl+S → `output` written, with the tree's peak meanwhile; the
        editor is hidden and the output removed afterwards. A save claims
        its name with an empty file before it writes, and the written file
        takes that name's place at once: it counts once it holds bytes."""
        window_id = self.editor_id()
        self.desktop.run("xdotool", "windowfocus", "--sync", str(window_id), check=False)
        with self.memory as memory:
            start = time.monotonic()
            self.desktop.run("xdotool", "key", "--clearmodifiers", "ctrl+s")
            deadline = start + timeout
            while not written(output):
                if time.monotonic() > deadline:
                    raise AssertionError(f"{os.path.basename(output)} never appeared")
                time.sleep(0.002)
            seconds = time.monotonic() - start
        wait_for(lambda: not self.mapped(), 30, what="the editor hidden after the save")
        os.remove(output)
        return seconds, memory.above_idle_mib

    def opened_and_drawn(self, path, label):
        """Opens `path` on `label` untimed and waits for the picture."""
        since = self._trace_size()
        self.drop(path, label)
        self._wait_drawn(label, 60, since)


def written(path):
    """Whether `path` holds bytes: more than the empty claim of its name."""
    try:
        return os.path.getsize(path) > 0
    except OSError:
        return False


def busy_loopers():
    """One busy loop per core, as processes of their own; stop them with stop_loopers."""
    return [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(os.cpu_count() or 1)]


def stop_loopers(loopers):
    for proc in loopers:
        proc.terminate()
    for proc in loopers:
        proc.wait()
