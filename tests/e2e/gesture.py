"""A real file drag onto the wheel, for end-to-end tests.

The drag comes from the GTK drag-source fixture (corvalind_dragsrc), which
offers the files as a file manager does and reports the action that ended
the drag and whether a delete was asked. The pointer moves through XTEST
(corvalind_xtool move), so the trigger sees raw motion and the source sends
drag positions as with a real mouse.

    from gesture import WheelGesture
    g = WheelGesture(self.desktop, app, [path])     # starts the source; stopped by cleanup()
    self.addCleanup(g.cleanup)
    g.start_drag()                                  # press on the source, drag to (800, 600)
    g.tap("shift")                                  # or "ctrl", "alt"
    opened = g.wait_open()                          # the cv:wheel-open payload
    g.move_to_segment(0)                            # index in opened["segs"]; waits for its highlight
    drop = g.release()                              # the drop's trace line: {"drop":{x,y},"index","dispatched"}
    result = g.source.result()                      # {"action": "copy", "delete": False}
    g.close("escape")                               # or any other of CLOSE_WAYS, instead of the two above

or the first steps at once: open_wheel(self, app, [path], "shift") -> (g, opened),
all at once: drop_on_segment(self, app, [path], "shift", 0) -> (opened, drop, result),
and for a conversion: convert_by_drop(self, app, path or [paths], "WEBP") -> the job's toasts, its result last.
"""

import math
import os
import queue
import subprocess
import threading
import time

from harness import BIN, XTOOL, wait_for

DRAGSRC = os.environ.get("CORVALIND_DRAGSRC", os.path.join(os.path.dirname(BIN), "tests", "corvalind_dragsrc"))
HUB = (210, 262)
SEGMENT_RADIUS = 120  # inside both the classic ring and the deck cards
PARKED = (-32000, -32000)
# Every way a user ends an opening: the button released away from the wheel, Escape, a drop on the hub,
# a drop on a segment that starts a job, the drag ended by its source.
CLOSE_WAYS = ("away", "escape", "hub", "segment", "source")
# Per mode, a segment whose drop starts a job at once (no tool window) for a picture.
JOB_SEGMENT = {"formats": "WEBP", "tools": "Metadata", "actions": "Copy path"}


class DragSource:
    """The drag-source fixture: a small window at `at` offering `files`."""

    def __init__(self, desktop, files, at=(40, 40)):
        self.proc = subprocess.Popen([DRAGSRC, "--at", f"{at[0]},{at[1]}", *map(str, files)], env=desktop.env,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     text=True)
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()
        ready = self.wait_line("ready", 15).split()
        self.x, self.y, self.width, self.height = map(int, ready[1:5])

    def _read(self):
        for line in self.proc.stdout:
            self.seen.append(line.strip())
            self.lines.put(line.strip())

    def wait_line(self, prefix, timeout=10):
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"drag source never printed {prefix!r}")
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                continue
            if line.startswith(prefix):
                return line

    def centre(self):
        return self.x + self.width // 2, self.y + self.height // 2

    def result(self, timeout=10):
        """How the drag ended: {"action": "copy"|"move"|…, "delete": bool}."""
        fields = dict(part.split("=", 1) for part in self.wait_line("end", timeout).split()[1:])
        return {"action": fields["action"], "delete": fields["delete"] == "yes"}

    def cancel(self):
        """The source ends its drag under way itself."""
        self.proc.stdin.write("cancel\n")
        self.proc.stdin.flush()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()
        self.proc.stdin.close()


class WheelGesture:
    """One drag of `files` from the fixture onto the program's wheel."""

    def __init__(self, desktop, app, files, source_at=(40, 40), source=None, wait_ready=True):
        """`source`: a DragSource already running, left running by cleanup(); `wait_ready` False for a
        gesture at once after a start, before the wheel page may have loaded."""
        self.desktop = desktop
        self.app = app
        # A page that has not reported ready would be reloaded at the first show.
        if wait_ready:
            wait_for(lambda: any(t.get("call") == "wheel_ready" for t in app.trace()), 20, what="wheel page ready")
        self.own_source = source is None
        self.source = source or DragSource(desktop, files, source_at)
        self._start = 0

    def cleanup(self):
        if self.own_source:
            self.source.stop()

    # --- pointer and keys ----------------------------------------------
    def pointer(self):
        out = self.desktop.run("xdotool", "getmouselocation", "--shell")
        values = dict(line.split("=", 1) for line in out.split())
        return int(values["X"]), int(values["Y"])

    def move_by(self, dx, dy, steps=12, pause_ms=8):
        self.desktop.run(XTOOL, "move", str(dx), str(dy), str(steps), str(pause_ms))

    def move_to(self, x, y, steps=12, pause_ms=8):
        px, py = self.pointer()
        self.move_by(x - px, y - py, steps, pause_ms)

    def start_drag(self, to=(800, 600)):
        """Presses on the source and drags to `to`; the drag has begun when this returns."""
        self._mark()
        self.desktop.run("xdotool", "mousemove", *map(str, self.source.centre()))
        self.desktop.run("xdotool", "mousedown", "1")
        self.move_by(12, 0, 3, 10)  # past the drag thresholds
        self.source.wait_line("begin")
        self.move_to(*to, steps=20, pause_ms=8)

    def tap(self, key="shift"):
        self.desktop.run("xdotool", "key", key)

    def hold(self, key="shift"):
        self.desktop.run("xdotool", "keydown", key)

    def let_go(self, key="shift"):
        self.desktop.run("xdotool", "keyup", key)

    # --- the wheel -------------------------------------------------------
    def _mark(self):
        """Only trace lines after this point count for the waits below."""
        self._start = len(self.app.trace())

    def _new(self, predicate):
        return [t for t in self.app.trace()[self._start:] if predicate(t)]

    def _wait(self, predicate, timeout, what):
        """wait_for, failing with what the program and the source did meanwhile."""
        try:
            return wait_for(predicate, timeout, what=what)
        except AssertionError as failure:
            recent = [t for t in self.app.trace()[self._start:] if "loaded" not in t][-12:]
            raise AssertionError(f"{failure}; trace since the drag began: {recent}; "
                                 f"source: {self.source.seen}") from None

    def wait_open(self, timeout=15):
        found = self._wait(lambda: self._new(lambda t: t.get("event") == "cv:wheel-open"), timeout, "cv:wheel-open")
        self.opened = found[0]["payload"]
        return self.opened

    def hub(self):
        """Screen point of the hub of the placed wheel."""
        info = wait_for(lambda: (lambda w: w if (w["x"], w["y"]) != PARKED else None)(self.desktop.window("wheel")),
                        10, what="wheel placed")
        return info["x"] + HUB[0], info["y"] + HUB[1]

    def segment_point(self, index, count=None):
        n = count if count is not None else len(self.opened["segs"])
        angle = math.radians(index * 360.0 / n)
        hx, hy = self.hub()
        return (round(hx + SEGMENT_RADIUS * math.sin(angle)), round(hy - SEGMENT_RADIUS * math.cos(angle)))

    def move_to_segment(self, index, timeout=10):
        """Moves over segment `index` and answers its cv:wheel-seg payload."""
        def highlighted():
            return self._new(lambda t: t.get("event") == "cv:wheel-seg" and t["payload"].get("idx") == index)

        # On a loaded machine the wheel can still be moving under the cursor when the point is taken: the
        # point is taken again, and the pointer moved there again, a few times within the timeout.
        for _ in range(2):
            self.move_to(*self.segment_point(index))
            try:
                return wait_for(highlighted, timeout / 3, what=f"highlight of segment {index}")[-1]["payload"]
            except AssertionError:
                pass
        self.move_to(*self.segment_point(index))
        return self._wait(highlighted, timeout / 3, f"highlight of segment {index}")[-1]["payload"]

    def settle(self, quiet=0.3, timeout=5):
        """Waits until the wheel has stopped receiving drag positions."""
        seen = lambda: len(self._new(lambda t: t.get("event") == "cv:wheel-seg"))  # noqa: E731
        deadline = time.monotonic() + timeout
        count, since = seen(), time.monotonic()
        while time.monotonic() < deadline:
            time.sleep(0.05)
            now = seen()
            if now != count:
                count, since = now, time.monotonic()
            elif time.monotonic() - since >= quiet:
                return

    def release(self, timeout=10):
        """Releases the button over the wheel once the pointer's last position
        has arrived; answers the drop's trace line."""
        # A GTK source sends a position only once the target has answered the
        # one before, and a motion that came meanwhile waits for the next
        # motion; the drop carries no position of its own. So, after the
        # move has settled, a step out and back, each sent on its own, make
        # the pointer's own position the last one the wheel was told.
        self.settle()
        for step in (1, -1):
            self.move_by(step, 0, 1, 0)
            self.settle()
        self.released_at = time.monotonic()  # for timings from the drop on
        self.desktop.run("xdotool", "mouseup", "1")
        return self._wait(lambda: self._new(lambda t: "drop" in t), timeout, "the drop")[0]

    def close(self, way):
        """Ends the opening in one of CLOSE_WAYS and waits until the wheel is parked; answers how the drag
        ended at its source."""
        if way == "away":
            self.move_to(max(0, self.hub()[0] - 600), self.hub()[1])
            self.desktop.run("xdotool", "mouseup", "1")
        elif way == "escape":
            self.tap("Escape")
        elif way == "hub":
            self.move_to(*self.hub())
            self.desktop.run("xdotool", "mouseup", "1")
        elif way == "segment":
            self.move_to_segment(self.opened["segs"].index(JOB_SEGMENT[self.opened["mode"]]))
            if not self.release()["dispatched"]:
                raise AssertionError("the drop on a segment started nothing")
        elif way == "source":
            self.source.cancel()
        else:
            raise ValueError(way)
        result = self.source.result()
        if way in ("escape", "source"):
            self.desktop.run("xdotool", "mouseup", "1")  # the button was still held
        self.wait_parked()
        return result

    def wait_parked(self, timeout=5):
        def parked():
            # A search may come back empty while other windows come and go.
            ids = self.desktop.window_ids("wheel")
            return len(ids) == 1 and (lambda w: (w["x"], w["y"]))(self.desktop.window_info(ids[0])) == PARKED

        wait_for(parked, timeout, what="wheel parked")


def open_wheel(test, app, files, key="shift", to=(800, 600)):
    """Drags `files` to `to` and taps `key`; the gesture is stopped at the
    test's cleanup.

    Answers (gesture, cv:wheel-open payload)."""
    gesture = WheelGesture(test.desktop, app, files)
    test.addCleanup(gesture.cleanup)
    gesture.start_drag(to)
    gesture.tap(key)
    return gesture, gesture.wait_open()


def drop_on_segment(test, app, files, key="shift", index=0, to=(800, 600)):
    """Drags `files` onto the wheel, taps `key`, drops on segment `index`.

    Answers (cv:wheel-open payload, drop trace line, source result)."""
    gesture, opened = open_wheel(test, app, files, key, to)
    gesture.move_to_segment(index)
    drop = gesture.release()
    return opened, drop, gesture.source.result()


def drop_on_label(test, app, files, key, label, mode):
    """Drags `files` onto the wheel, taps `key`, checks the wheel's `mode` and
    drops on the segment labelled `label`; returns once the wheel is parked."""
    gesture, opened = open_wheel(test, app, files, key)
    test.assertEqual(opened["mode"], mode)
    gesture.move_to_segment(opened["segs"].index(label))
    test.assertTrue(gesture.release()["dispatched"])
    gesture.wait_parked()
    gesture.cleanup()


def convert_by_drop(test, app, source, target, timeout=30):
    """Drags `source` (a path, or a list of paths dragged together) onto the
    wheel, taps Shift, drops on the segment labelled `target` and waits for
    the job's result toast.

    Answers the payloads of the toasts the job showed, the result one last."""
    before = len(app.events("cv:toast"))
    gesture, opened = open_wheel(test, app, [source] if isinstance(source, (str, os.PathLike)) else list(source))
    gesture.move_to_segment(opened["segs"].index(target))
    test.assertTrue(gesture.release()["dispatched"])
    toasts = lambda: [e["payload"] for e in app.events("cv:toast")[before:]]  # noqa: E731
    wait_for(lambda: any(not t["work"] for t in toasts()), timeout, what=f"the result toast of {target}")
    gesture.wait_parked()
    gesture.cleanup()
    return toasts()
