"""Files whose output names meet, dropped together, end exactly as the same
files dropped one at a time in the same order: the same files in the folder
afterwards, each output made from the same source, the outputs in the same
order (the Show link reveals the first, the desktop places the icons in list
order), and the same failure lines in the same order in the log. With the
name suffix setting off and on."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(__file__))
from png_fixture import write_png  # noqa: E402
from harness import E2ETestCase, wait_for  # noqa: E402
from gesture import DRAGSRC, convert_by_drop  # noqa: E402

# In drop order, each picture of its own size. A name that is not text takes "file" as its stem for the suffix,
# and so meets file.png. The first file of each of the two groups is the largest, so that the files after it
# finish first and only the order of the name claims can keep their names as a one-by-one run gives them.
SOURCES = {"photo.jpg": (640, 480), "photo.png": (36, 28), "photo.webp": (32, 24), "photo.gif": None,
           "photo (2).png": (28, 20), "photo_1.png": None, os.fsdecode(b"\xff.png"): (600, 440),
           "file.png": (20, 14)}
THERE_BEFORE = ("photo_webp.webp", (12, 10))
DAMAGED = b"GIF89a damaged"


def webp_size(path):
    """(width, height) of a WebP file as dwebp decodes it."""
    header = subprocess.run(["dwebp", "-quiet", "-pam", path, "-o", "-"], check=True, capture_output=True).stdout
    fields = dict(line.split(b" ", 1) for line in header.split(b"ENDHDR\n", 1)[0].splitlines()[1:])
    return int(fields[b"WIDTH"]), int(fields[b"HEIGHT"])


def write_sources(folder):
    """The sources and the output already there, as every run starts with them."""
    work = tempfile.mkdtemp()
    for name, size in [*SOURCES.items(), THERE_BEFORE]:
        path = os.path.join(folder, name)
        if size is None:
            with open(path, "wb") as f:
                f.write(DAMAGED)
            continue
        png = write_png(os.path.join(work, "p.png"), *size, lambda x, y: (x * 3 % 256, y * 5 % 256, 140))
        if name.endswith(".png"):
            shutil.copy(png, path)
        elif name.endswith(".jpg"):
            subprocess.run(["convert", png, "-quality", "90", path], check=True)
        else:
            subprocess.run(["cwebp", "-quiet", "-q", "90", png, "-o", path], check=True)
    shutil.rmtree(work)


@unittest.skipUnless(os.path.exists(DRAGSRC), "the drag-source fixture is not built")
class BatchNamesTest(E2ETestCase):
    def setUp(self):
        super().setUp()
        self.fm = self.desktop.file_manager()
        self.app = super().app(["--autostart"])
        # The metadata service that keeps the desktop icons' positions starts on demand from the bus; it keeps
        # its store under the test's home, where `gio info` reads it.
        home = self.app.home
        self.desktop.run("dbus-update-activation-environment", f"HOME={home}",
                         f"XDG_DATA_HOME={os.path.join(home, '.local', 'share')}")
        self.app.start()

    def shown(self, result):
        """The path the result toast's Show link reveals, None without a link."""
        if result["id"] is None:
            return None
        self.assertEqual(self.app.call("toast", "show_in_folder", {"id": result["id"]}), ("ok", None))
        verb, uri = self.fm.stdout.readline().split()
        self.assertEqual(verb, "ShowItems")
        return urllib.parse.unquote(urllib.parse.urlparse(uri).path, errors="surrogateescape")

    def new_log_lines(self, run):
        path = os.path.join(self.app.data_dir, "log.txt")
        size = os.path.getsize(path) if os.path.exists(path) else 0
        run()
        with open(path, encoding="utf-8") as f:
            f.seek(size)
            return f.read().splitlines()

    def folder_after(self, folder):
        """Each file's name with, for an output, the size of the picture it holds."""
        return {name: webp_size(os.path.join(folder, name)) if name.endswith(".webp") else None
                for name in os.listdir(folder)}

    def icon_order(self, desktop, names):
        """`names` in the order of their icons' places, top to bottom, once all are placed."""
        def positions():
            found = {}
            for name in names:
                info = subprocess.run(["gio", "info", "-a", "metadata::nautilus-icon-position",
                                       os.path.join(desktop, name)], env=self.app.env, capture_output=True,
                                      text=True, errors="replace").stdout
                place = [line.split(": ", 1)[1] for line in info.splitlines() if "icon-position:" in line]
                if not place:
                    return None
                found[name] = tuple(map(int, place[0].split(",")))
            return found

        places = wait_for(positions, 15, what="the icon positions of the batch")
        self.assertEqual(len(set(places.values())), len(names), places)
        return sorted(names, key=lambda n: places[n][1])

    def check_batch_as_one_by_one(self, suffix):
        self.assertEqual(self.app.call("dashboard", "set_suffix_out", {"on": suffix}), ("ok", None))
        # The batch on the desktop, where the icons show the outputs list's order; the same files one by one
        # in a folder beside it.
        together = os.path.join(self.app.home, "Desktop")
        alone = os.path.join(self.app.home, "alone")
        for folder in (together, alone):
            os.makedirs(folder)
            write_sources(folder)
        before = os.listdir(together)

        lead = os.path.join(self.app.home, "lead")
        os.makedirs(lead)
        outputs_alone = []

        def one_by_one():
            for name in SOURCES:
                # A WebP file alone is offered no WEBP target; a picture in another folder, whose names meet
                # none of these, dropped first makes it one.
                files = [write_png(os.path.join(lead, f"lead {name}.png"), 8, 8, lambda x, y: (1, 2, 3))
                         ] if name.endswith(".webp") else []
                there = set(os.listdir(alone))
                result = convert_by_drop(self, self.app, [*files, os.path.join(alone, name)], "WEBP")[-1]
                made = sorted(set(os.listdir(alone)) - there)
                self.assertLessEqual(len(made), 1, made)
                if made and not files:
                    self.assertEqual(self.shown(result), os.path.join(alone, made[0]))
                outputs_alone.extend(made)

        log_alone = self.new_log_lines(one_by_one)
        batch = []
        log_together = self.new_log_lines(lambda: batch.extend(
            convert_by_drop(self, self.app, [os.path.join(together, name) for name in SOURCES], "WEBP")))
        result = batch[-1]

        failures = len(log_alone)
        self.assertEqual(failures, 2, log_alone)
        self.assertEqual(result["msg"], f"Saved {len(outputs_alone)} files · {failures} failed")
        self.assertEqual(log_together, log_alone)
        after = self.folder_after(together)
        self.assertEqual(after, self.folder_after(alone))
        self.assertEqual(after[THERE_BEFORE[0]], THERE_BEFORE[1])  # what was there stays as it was
        made = {name: size for name, size in after.items() if name not in before}
        self.assertEqual(sorted(made.values()), sorted(s for s in SOURCES.values() if s))  # one per source
        self.assertEqual(outputs_alone, self.icon_order(together, list(made)))
        self.assertEqual(self.shown(result), os.path.join(together, outputs_alone[0]))

    def test_suffix_off(self):
        self.check_batch_as_one_by_one(False)

    def test_suffix_on(self):
        self.check_batch_as_one_by_one(True)


if __name__ == "__main__":
    unittest.main()
