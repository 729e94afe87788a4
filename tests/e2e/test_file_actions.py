"""The file actions through the real Alt gesture, on the test's private
session bus: the clipboard read back with xclip, Copy to and Move to through
the real folder dialog, a stand-in terminal, the stand-in file manager, and
a picture converted on the desktop placed where it was dropped."""

import os
import stat
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from png_fixture import write_png as write_png_of  # noqa: E402
from harness import E2ETestCase, answer_dialog, choose_folder_in_dialog, wait_for  # noqa: E402
from gesture import DRAGSRC, convert_by_drop, drop_on_label  # noqa: E402

ICON_HALF_CELL = 37


@unittest.skipUnless(os.path.exists(DRAGSRC), "the drag-source fixture is not built")
class FileActionsTest(E2ETestCase):
    def setUp(self):
        super().setUp()
        self.bin = os.path.join(self.desktop.tmp, "bin")
        os.makedirs(self.bin)
        self.terminal_record = os.path.join(self.desktop.tmp, "terminal-folder.txt")
        stand_in = os.path.join(self.bin, "x-terminal-emulator")
        with open(stand_in, "w") as f:
            f.write(f"#!/bin/sh\npwd > '{self.terminal_record}'\n")
        os.chmod(stand_in, stat.S_IRWXU)

    def start_app(self, path=None):
        app = self.app(["--autostart"], env={"PATH": path or self.bin + os.pathsep + os.environ["PATH"]})
        # The metadata service starts on demand from the bus; it must keep its store where the program and
        # `gio info` look: under the test's home.
        self.desktop.run("dbus-update-activation-environment", f"HOME={app.home}",
                         f"XDG_DATA_HOME={os.path.join(app.home, '.local', 'share')}")
        return app.start()

    def act(self, app, files, label, during=None):
        """Drops `files` on the action `label` (Alt); runs `during` while the action works; answers the
        toasts the action showed within a second of its end."""
        before = len(app.events("cv:toast"))
        drop_on_label(self, app, files, "alt", label, "actions")
        if during:
            during()
        time.sleep(0.5)
        return [e["payload"] for e in app.events("cv:toast")[before:]]

    def wait_toast(self, app, before, text):
        wait_for(lambda: any(e["payload"]["msg"] == text for e in app.events("cv:toast")[before:]), 10,
                 what=f"the toast {text!r}")

    def clipboard(self, target=None):
        cmd = ["xclip", "-o", "-selection", "clipboard"] + (["-t", target] if target else [])
        return subprocess.run(cmd, env=self.desktop.env, capture_output=True, check=True, timeout=10).stdout

    def answer_dialog(self, title, keys):
        answer_dialog(self.desktop, title, keys)

    def choose_folder(self, title, folder):
        return lambda: choose_folder_in_dialog(self.desktop, title, folder)

    def test_every_action_through_the_wheel(self):
        fm = self.desktop.file_manager()
        app = self.start_app()
        folder = os.path.join(app.home, "work")
        dest = os.path.join(app.home, "dest")
        os.makedirs(folder)
        os.makedirs(dest)
        spaced, plain = os.path.join(folder, "a b.txt"), os.path.join(folder, "c.txt")
        for path in (spaced, plain):
            with open(path, "w") as f:
                f.write(os.path.basename(path))

        toasts = self.act(app, [spaced, plain], "Copy path")
        self.assertEqual([t["msg"] for t in toasts], ["Copied 2 paths"])
        self.assertEqual(self.clipboard(), f'"{spaced}"\n{plain}'.encode())

        toasts = self.act(app, [spaced, plain], "Copy")
        self.assertEqual([(t["msg"], t["id"], t["pct"], t["work"]) for t in toasts],
                         [("Copied 2 items · paste anywhere", None, None, False)])
        uri_a, uri_c = f"file://{folder}/a%20b.txt", f"file://{folder}/c.txt"
        self.assertEqual(self.clipboard("x-special/gnome-copied-files"), f"copy\n{uri_a}\n{uri_c}".encode())
        self.assertEqual(self.clipboard("text/uri-list"), f"{uri_a}\r\n{uri_c}\r\n".encode())
        self.assertEqual(self.clipboard(), f"{spaced}\n{plain}".encode())

        self.assertEqual(self.act(app, [plain], "Terminal"), [])
        wait_for(lambda: os.path.exists(self.terminal_record), 5, what="the stand-in terminal")
        with open(self.terminal_record) as f:
            self.assertEqual(f.read().strip(), folder)

        self.assertEqual(self.act(app, [plain, spaced], "Show"), [])
        self.assertEqual(fm.stdout.readline().strip(), f"ShowItems {uri_c}")

        before = len(app.events("cv:toast"))
        self.act(app, [plain], "Copy to", self.choose_folder("Copy to", dest))
        self.wait_toast(app, before, "Copied c.txt to dest")
        self.assertEqual(sorted(os.listdir(dest)), ["c.txt"])
        self.assertTrue(os.path.exists(plain))

        before = len(app.events("cv:toast"))
        self.act(app, [spaced], "Move to", self.choose_folder("Move to", dest))
        self.wait_toast(app, before, "Moved a b.txt to dest")
        self.assertEqual(sorted(os.listdir(dest)), ["a b.txt", "c.txt"])
        self.assertEqual(sorted(os.listdir(folder)), ["c.txt"])

        toasts = self.act(app, [plain], "Move to", lambda: self.answer_dialog("Move to", [("key", "Escape")]))
        self.assertEqual(toasts, [])
        self.assertEqual(sorted(os.listdir(folder)), ["c.txt"])

        # A picture on the desktop converted by a drop: its new icon goes where the drop was.
        desktop = os.path.join(app.home, "Desktop")
        os.makedirs(desktop)
        photo = write_png_of(os.path.join(desktop, "photo.png"), 32, 24, lambda x, y: (x * 8, y * 10, 90))
        drops_before = len([t for t in app.trace() if "drop" in t])
        convert_by_drop(self, app, photo, "WEBP")
        drop = [t for t in app.trace() if "drop" in t][drops_before]["drop"]
        output = os.path.join(desktop, next(n for n in os.listdir(desktop) if n.endswith(".webp")))
        expected = f"{drop['x'] - ICON_HALF_CELL},{drop['y'] - ICON_HALF_CELL}"

        def positions():
            info = subprocess.run(["gio", "info", "-a", "metadata::", output], env=app.env, capture_output=True,
                                  text=True).stdout
            found = dict(line.strip().split(": ", 1) for line in info.splitlines()
                         if line.strip().startswith("metadata::"))
            return found if len(found) == 3 else None
        self.assertEqual(wait_for(positions, 10, what="the icon position metadata"),
                         {f"metadata::{fm_name}-icon-position": expected for fm_name in ("caja", "nemo", "nautilus")})

    def test_a_missing_terminal_or_file_manager_is_named(self):
        if self.desktop.run("gio", "mime", "inode/directory", check=False).strip().startswith("Default"):
            self.skipTest("this system has a folder handler")
        # Neither terminal program on the search path, and no file manager on the bus.
        app = self.start_app(path=os.path.join(self.desktop.tmp, "empty-bin"))
        folder = os.path.join(app.home, "work")
        os.makedirs(folder)
        plain = os.path.join(folder, "c.txt")
        with open(plain, "w") as f:
            f.write("c")
        before = len(app.events("cv:toast"))
        self.act(app, [plain], "Terminal")
        self.wait_toast(app, before, "Couldn't open a terminal: no terminal program is installed "
                                     "(install x-terminal-emulator or xterm)")
        before = len(app.events("cv:toast"))
        self.act(app, [plain], "Show")
        self.wait_toast(app, before, "Couldn't show: no file manager is running or installed")


if __name__ == "__main__":
    unittest.main()
