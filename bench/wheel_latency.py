#!/usr/bin/env python3
"""Trigger-to-wheel latency under Xvfb (run by hand; not part of CTest).

For each run: press the primary button, drag past the threshold with XTEST
motion, then inject the Shift press and time how long the parked wheel window
takes to arrive under the cursor (its ConfigureNotify). Injection and
observation happen on one X connection, so the clock sees both ends.

    python3 bench/wheel_latency.py [--runs 20] [--bin build/corvalind]

Prints each run and the median in milliseconds.
"""

import argparse
import ctypes
import ctypes.util
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402

PARKED = -32000
StructureNotifyMask = 1 << 17
ConfigureNotify = 22
XK_Shift_L = 0xFFE1


class XConfigureEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("above", ctypes.c_ulong), ("override_redirect", ctypes.c_int)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xconfigure", XConfigureEvent), ("pad", ctypes.c_long * 24)]


class X:
    """The few Xlib and XTest calls the measurement needs."""

    def __init__(self, display_name):
        self.xlib = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.xtst = ctypes.CDLL(ctypes.util.find_library("Xtst"))
        self.xlib.XOpenDisplay.restype = ctypes.c_void_p
        self.xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        for name in ("XSelectInput", "XNextEvent", "XPending", "XFlush", "XSync", "XKeysymToKeycode",
                     "XCloseDisplay", "XConnectionNumber"):
            getattr(self.xlib, name).argtypes = None
        self.xlib.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.display = ctypes.c_void_p(self.xlib.XOpenDisplay(display_name.encode()))
        if not self.display:
            raise RuntimeError(f"cannot open display {display_name}")
        self.shift = self.xlib.XKeysymToKeycode(self.display, ctypes.c_ulong(XK_Shift_L))

    def watch(self, window):
        self.xlib.XSelectInput(self.display, ctypes.c_ulong(window), ctypes.c_long(StructureNotifyMask))
        self.xlib.XSync(self.display, 0)

    def drain(self):
        event = XEvent()
        while self.xlib.XPending(self.display):
            self.xlib.XNextEvent(self.display, ctypes.byref(event))

    def key(self, down):
        self.xtst.XTestFakeKeyEvent(self.display, ctypes.c_uint(self.shift), ctypes.c_int(1 if down else 0),
                                    ctypes.c_ulong(0))
        self.xlib.XFlush(self.display)

    def wait_moved(self, window, timeout):
        """Seconds (monotonic) at which the window left its parked place, or None."""
        import select
        fd = self.xlib.XConnectionNumber(self.display)
        event = XEvent()
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            while self.xlib.XPending(self.display):
                self.xlib.XNextEvent(self.display, ctypes.byref(event))
                c = event.xconfigure
                if event.type == ConfigureNotify and c.window == window and c.x != PARKED:
                    return time.monotonic()
            select.select([fd], [], [], max(0.0, deadline - time.monotonic()))
        return None

    def close(self):
        self.xlib.XCloseDisplay(self.display)


def measure(runs, x=800, y=600):
    desktop = harness.Desktop()
    app = harness.App(desktop, ["--autostart"])
    samples = []
    try:
        app.start()
        wheel = desktop.window_ids("wheel")[0]
        # A wheel whose page has not reported ready waits up to 2 s for it;
        # a page that does not report is stood in for through the control socket.
        try:
            harness.wait_for(lambda: any(t.get("call") == "wheel_ready" for t in app.trace()), 10,
                             what="wheel ready")
        except AssertionError:
            print("note: the wheel page did not report ready; reporting it for the page", file=sys.stderr)
            app.call("wheel", "wheel_ready")
        x11 = X(desktop.display)
        x11.watch(wheel)
        for _ in range(runs):
            desktop.run("xdotool", "mousemove", str(x - 30), str(y))
            desktop.run("xdotool", "mousedown", "1")
            for _ in range(3):
                desktop.run("xdotool", "mousemove_relative", "--", "10", "0")
            x11.drain()
            tapped = time.monotonic()
            x11.key(True)
            moved = x11.wait_moved(wheel, 3.0)
            x11.key(False)
            desktop.run("xdotool", "mouseup", "1")
            if moved is None:
                print("run: wheel never arrived", file=sys.stderr)
            else:
                samples.append((moved - tapped) * 1000)
                print(f"run: {samples[-1]:.2f} ms")
            harness.wait_for(lambda: desktop.window_info(wheel)["x"] == PARKED, 5, what="wheel parked")
        x11.close()
    finally:
        app.stop()
        desktop.close()
    return samples


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--bin", default=None, help="the program (default: build/corvalind)")
    args = parser.parse_args()
    if args.bin:
        harness.BIN = os.path.abspath(args.bin)
    samples = measure(args.runs)
    if not samples:
        print("no sample", file=sys.stderr)
        return 1
    print(f"trigger to wheel: median {statistics.median(samples):.2f} ms, "
          f"min {min(samples):.2f}, max {max(samples):.2f} over {len(samples)} runs")
    return 0


if __name__ == "__main__":
    sys.exit(main())
