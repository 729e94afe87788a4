"""End-to-end harness: the real program under a private Xvfb and session bus.

Each App gets a fresh data folder, runtime folder, trace file and control
socket. X queries go through xdotool and xwininfo.
"""

import contextlib
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

BIN = os.environ.get("CORVALIND_BIN", os.path.join(os.path.dirname(__file__), "..", "..", "build", "corvalind"))
XTOOL = os.environ.get("CORVALIND_XTOOL", os.path.join(os.path.dirname(BIN), "tests", "corvalind_xtool"))
PAGE_PROBE = os.environ.get("CORVALIND_PAGE_PROBE", os.path.join(os.path.dirname(BIN), "corvalind_page_probe"))
FILE_MANAGER = os.path.join(os.path.dirname(__file__), "file_manager_fake.py")
# python3-gi installs for the system's interpreter, which may not be the one running the tests.
SYSTEM_PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
LABELS = ["wheel", "dashboard", "editor", "tool", "toast", "tray"]
# The locale the program runs under in the second run of the suites that write numbers (make test sets it):
# LANG as a French user has it, every LC_ variable a test set (LC_ALL=C among them) given way, and only the
# messages kept in C, so that the suites' English texts and output names still hold while numbers, dates and
# the rest follow the locale.
LOCALE = os.environ.get("CORVALIND_E2E_LOCALE", "")


def program_environment(env, locale=LOCALE):
    """`env` as the program gets it under `locale` (unchanged when none is set)."""
    if not locale:
        return env
    env = {k: v for k, v in env.items() if not k.startswith("LC_")}
    env.update({"LANG": locale, "LC_MESSAGES": "C"})
    return env


def wait_for(predicate, timeout=10.0, interval=0.05, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(interval)


def busy_cores(test):
    """One busy loop per core until the test ends: a machine whose every core is taken, as a desktop
    with a build or a browser running is."""
    loops = [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in os.sched_getaffinity(0)]

    def stop():
        for loop in loops:
            loop.kill()
            loop.wait()

    test.addCleanup(stop)


class Desktop:
    """A private X server (and session bus) for one test."""

    def __init__(self, width=1920, height=1080):
        self.tmp = tempfile.mkdtemp(prefix="corvalind-e2e-")
        read_fd, write_fd = os.pipe()
        # -noreset: the server keeps its root and the root's picture when its last client goes, as
        # between two runs of the program on one desktop.
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp",
             "-noreset"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            number = f.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number
        bus = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
                             capture_output=True, text=True, check=True).stdout.split()
        self.bus_address, self.bus_pid = bus[0], int(bus[1])
        self.env = dict(os.environ)
        self.env.update({"DISPLAY": self.display, "NO_AT_BRIDGE": "1", "DBUS_SESSION_BUS_ADDRESS": self.bus_address})
        self.env.pop("WAYLAND_DISPLAY", None)
        self.compositor = None
        self.file_managers = []

    def file_manager(self):
        """Starts a stand-in file manager on this desktop's bus; answers it once it owns its name. Its
        output lists the items it was asked to show."""
        fm = subprocess.Popen([SYSTEM_PYTHON, FILE_MANAGER], env=self.env, stdout=subprocess.PIPE, text=True)
        self.file_managers.append(fm)
        if fm.stdout.readline().strip() != "ready":
            raise RuntimeError("the stand-in file manager did not start")
        return fm

    def composite(self):
        """Starts a compositor: without one the screen holds the transparent
        windows' raw pixels (premultiplied, black where nothing is painted),
        not what a user sees."""
        if self.compositor is None:
            self.compositor = subprocess.Popen(["xcompmgr", "-n"], env=self.env, stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL)
            # Redirection starts at once; give it a moment to paint the root.
            time.sleep(0.3)
        return self

    def run(self, *cmd, check=True):
        return subprocess.run(list(cmd), env=self.env, capture_output=True, text=True, check=check).stdout

    def close(self):
        for fm in self.file_managers:
            fm.terminate()
            with contextlib.suppress(subprocess.TimeoutExpired):
                fm.wait(5)
            fm.stdout.close()
        if self.compositor:
            self.compositor.terminate()
            with contextlib.suppress(subprocess.TimeoutExpired):
                self.compositor.wait(5)
        with contextlib.suppress(ProcessLookupError):
            os.kill(self.bus_pid, signal.SIGTERM)
        self.xvfb.terminate()
        with contextlib.suppress(subprocess.TimeoutExpired):
            self.xvfb.wait(5)
        shutil.rmtree(self.tmp, ignore_errors=True)

    # --- windows ---------------------------------------------------------
    def window_ids(self, label):
        # A window that goes while xdotool walks the tree (a cover over one of ours) makes that search
        # fail with an X error and find nothing: such a search is made again.
        for _ in range(20):
            found = subprocess.run(["xdotool", "search", "--classname", f"^{label}$"], env=self.env,
                                   capture_output=True, text=True)
            if "X Error" not in found.stderr and "BadWindow" not in found.stderr:
                break
        return [int(x) for x in found.stdout.split()]

    def window_info(self, window_id):
        out = self.run("xwininfo", "-id", str(window_id))
        info = {}
        for line in out.splitlines():
            line = line.strip()
            for key, name in (("Absolute upper-left X:", "x"), ("Absolute upper-left Y:", "y"), ("Width:", "width"),
                              ("Height:", "height")):
                if line.startswith(key):
                    info[name] = int(line.split(":")[1])
            if line.startswith("Map State:"):
                info["mapped"] = line.split(":")[1].strip() == "IsViewable"
            if line.startswith("xwininfo: Window id:"):
                info["title"] = line.split('"', 1)[1].rsplit('"', 1)[0] if '"' in line else ""
        return info

    def window(self, label):
        ids = self.window_ids(label)
        if len(ids) != 1:
            raise AssertionError(f"expected one window {label}, found {ids}")
        return self.window_info(ids[0])

    def mapped_labels(self):
        return [label for label in LABELS if any(self.window_info(i).get("mapped") for i in self.window_ids(label))]

    def screenshot(self, path, window_id=None):
        self.run("import", "-window", str(window_id) if window_id else "root", path)
        return path

    def screen_pixels(self, x, y, width, height):
        """The screen area as R, G, B, A bytes: one read of the root window, which under a
        compositor is what the user sees. (ImageMagick's root capture at times came back
        without windows the compositor had just drawn.)"""
        return self.grab("root", x, y, width, height)

    def window_pixels(self, window_id, width, height):
        """What the window itself painted, as R, G, B, A bytes (alpha as drawn)."""
        return self.grab(str(window_id), 0, 0, width, height)

    def grab(self, target, x, y, width, height):
        return subprocess.run([XTOOL, "grab", target, str(x), str(y), str(width), str(height)], env=self.env,
                              capture_output=True, check=True).stdout


class App:
    """One run of the program on a Desktop."""

    def __init__(self, desktop, args=(), env=None, data_dir=None, program=None, locale=None, own_process_group=False):
        self.desktop = desktop
        self.own_process_group = own_process_group
        self.program = program or BIN
        base = tempfile.mkdtemp(prefix="app-", dir=desktop.tmp)
        self.data_dir = data_dir or os.path.join(base, "data")
        self.runtime_dir = os.path.join(base, "runtime")
        os.makedirs(self.runtime_dir, mode=0o700, exist_ok=True)
        self.home = os.path.join(base, "home")
        os.makedirs(self.home, exist_ok=True)
        self.trace_path = os.path.join(base, "trace.jsonl")
        self.socket_path = os.path.join(base, "control.sock")
        self.env = dict(desktop.env)
        self.env.update({"CORVALIND_DATA_DIR": self.data_dir, "CORVALIND_TRACE_FILE": self.trace_path,
                         "CORVALIND_CONTROL_SOCKET": self.socket_path, "XDG_RUNTIME_DIR": self.runtime_dir,
                         "HOME": self.home, "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
                         "CORVALIND_ACCEPT_INJECTED": "1"})
        self.env.update(env or {})
        self.env = program_environment(self.env, LOCALE if locale is None else locale)
        self.args = list(args)
        self.proc = None
        self.started_at = None

    def start(self, wait_loaded=True):
        self.started_at = time.monotonic()
        self.proc = subprocess.Popen([self.program, *self.args], env=self.env, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True, start_new_session=self.own_process_group)
        wait_for(lambda: os.path.exists(self.socket_path) or self.proc.poll() is not None, 60, what="control socket")
        if self.proc.poll() is not None:
            raise AssertionError(f"program ended with {self.proc.returncode}: {self.proc.stderr.read()}")
        if wait_loaded:
            self.wait_loaded()
        return self

    def launch_again(self, *args, env=None):
        """A second launch with the same user folders; answers the finished process."""
        e = dict(self.env)
        e.update(env or {})
        return subprocess.run([self.program, *args], env=e, capture_output=True, text=True, timeout=30)

    def trace(self):
        if not os.path.exists(self.trace_path):
            return []
        with open(self.trace_path, encoding="utf-8") as f:
            text = f.read()
        # The program may be halfway through a long line (a picture answer).
        return [json.loads(line) for line in text.split("\n")[:-1] if line.strip()]

    def events(self, name=None):
        return [t for t in self.trace() if "event" in t and (name is None or t["event"] == name)]

    def loaded_at(self):
        """Seconds from start until every page had loaded."""
        self.wait_loaded()
        return self._loaded_time - self.started_at

    def wait_loaded(self, labels=LABELS, timeout=20):
        wait_for(lambda: set(labels) <= {t["loaded"] for t in self.trace() if "loaded" in t}, timeout,
                 interval=0.01, what="pages loaded")
        if not hasattr(self, "_loaded_time"):
            self._loaded_time = time.monotonic()

    def call(self, window, cmd, args=None, timeout=30):
        """Answers ("ok", value) or ("err", text) exactly as the page would get it."""
        return self.request({"window": window, "cmd": cmd, "args": args if args is not None else {}}, timeout)

    def request(self, message, timeout=30):
        with socket.socket(socket.AF_UNIX) as s:
            s.settimeout(timeout)
            s.connect(self.socket_path)
            s.sendall((json.dumps(message) + "\n").encode())
            line = s.makefile("r", encoding="utf-8").readline()
        answer = json.loads(line)
        return ("ok", answer["ok"]) if "ok" in answer else ("err", answer["err"])

    def close_request(self, label):
        """Asks the window to close, as its frame's close button does."""
        for window_id in self.desktop.window_ids(label):
            self.desktop.run(XTOOL, "close", str(window_id))

    def settings(self):
        path = os.path.join(self.data_dir, "settings.json")
        if not os.path.exists(path):
            return None
        with open(path, encoding="utf-8") as f:
            return f.read()

    def pss_kib(self):
        """Proportional set size of the program and its web processes."""
        pids = [self.proc.pid]
        out = subprocess.run(["pgrep", "-P", str(self.proc.pid)], capture_output=True, text=True).stdout
        pids += [int(p) for p in out.split()]
        total = 0
        for pid in pids:
            with contextlib.suppress(FileNotFoundError):
                with open(f"/proc/{pid}/smaps_rollup") as f:
                    for line in f:
                        if line.startswith("Pss:"):
                            total += int(line.split()[1])
        return total

    def kill_process_group(self):
        """SIGKILL to the program and every process it started, as a crash or a power cut ends them;
        needs own_process_group."""
        assert self.own_process_group
        os.killpg(self.proc.pid, signal.SIGKILL)
        self.proc.wait()

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.proc:
            self.proc.stdout.close()
            self.proc.stderr.close()


def answer_dialog(desktop, title, keys):
    """Waits for the dialog titled `title`, focuses it and types `keys` (xdotool arguments)."""
    window = wait_for(lambda: desktop.run("xdotool", "search", "--onlyvisible", "--name", f"^{title}$",
                                          check=False).split(), 10, what=f"the {title} dialog")[0]
    desktop.run("xdotool", "windowfocus", "--sync", window)
    time.sleep(0.3)  # the chooser finishes loading its folder
    for step in keys:
        desktop.run("xdotool", *step)
        time.sleep(0.2)
    wait_for(lambda: not desktop.run("xdotool", "search", "--onlyvisible", "--name", f"^{title}$",
                                     check=False).split(), 10, what=f"the {title} dialog gone")


def choose_folder_in_dialog(desktop, title, folder):
    """Types `folder` into the location field of the folder dialog titled `title` and accepts it."""
    answer_dialog(desktop, title, [("key", "ctrl+l"), ("type", "--delay", "5", folder), ("key", "Return")])


class E2ETestCase(unittest.TestCase):
    """A fresh Desktop per test; apps made with self.app() are stopped afterwards."""

    def setUp(self):
        if shutil.which("Xvfb") is None:
            self.fail("Xvfb is not installed")
        self.desktop = Desktop()
        self.addCleanup(self.desktop.close)

    def app(self, *args, **kwargs):
        app = App(self.desktop, *args, **kwargs)
        self.addCleanup(app.stop)
        return app
