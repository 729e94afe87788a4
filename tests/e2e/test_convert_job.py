"""The main road: drag files onto the wheel, tap Shift, drop on a target, and
find the new file beside its source, with progress, a result toast and a Show
link that asks the file manager (a stand-in on the test bus) to show it."""

import json
import os
import subprocess
import sys
import tarfile
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(__file__))
from png_fixture import write_png as write_png_of  # noqa: E402
from harness import E2ETestCase, wait_for  # noqa: E402

try:
    from gesture import DRAGSRC, convert_by_drop  # noqa: E402
except ImportError:  # the drag fixture is not part of this tree yet
    DRAGSRC = None



def write_png(path, width=64, height=48):
    return write_png_of(path, width, height, lambda x, y: (x * 4 % 256, y * 5 % 256, 90))


@unittest.skipUnless(DRAGSRC and os.path.exists(DRAGSRC), "the drag-source fixture is not built")
class ConvertJobTest(E2ETestCase):
    def convert_by_drop(self, app, source, target):
        """Drops `source` on the `target` segment; answers the result toast's payload."""
        self.toasts = convert_by_drop(self, app, source, target)
        return next(t for t in self.toasts if not t["work"])

    def test_picture_to_webp_beside_its_source_then_shown(self):
        fm = self.desktop.file_manager()
        app = self.app(["--autostart"]).start()
        folder = os.path.join(app.home, "pictures")
        os.makedirs(folder)
        photo = write_png(os.path.join(folder, "photo.png"))

        result = self.convert_by_drop(app, photo, "WEBP")
        output = os.path.join(folder, "photo_webp.webp")
        self.assertEqual(sorted(os.listdir(folder)), ["photo.png", "photo_webp.webp"])  # no ".partial" left
        subprocess.run(["dwebp", output, "-o", os.devnull], check=True, capture_output=True)
        progress = [t for t in self.toasts if t["work"]]
        self.assertEqual([t["pct"] for t in progress], [0, 12, 92, 100])
        self.assertEqual({t["msg"] for t in progress}, {"Converting photo.png to WEBP"})
        self.assertEqual(self.toasts[-1], result)  # the result comes last
        self.assertRegex(result["msg"], r"^Saved photo_webp\.webp · \d+ KB$")
        self.assertIsInstance(result["id"], int)
        self.assertIsNone(result["pct"])
        self.assertTrue(app.events("cv:stats"))

        with open(os.path.join(app.data_dir, "stats.json"), encoding="utf-8") as f:
            stats = json.load(f)
        self.assertEqual((stats["total"], stats["by_format"], stats["by_family"]), (1, {"WEBP": 1}, {"image": 1}))
        self.assertEqual(stats["bytes_out"], os.path.getsize(output))

        # The toast's Show link.
        self.assertEqual(app.call("toast", "show_in_folder", {"id": result["id"]}), ("ok", None))
        self.assertEqual(fm.stdout.readline().split(), ["ShowItems", "file://" + output])

    def test_zip_to_tar_beside_it(self):
        app = self.app(["--autostart"]).start()
        folder = os.path.join(app.home, "archives")
        os.makedirs(folder)
        source = os.path.join(folder, "data.zip")
        with zipfile.ZipFile(source, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("notes.txt", "hello\n")
            z.writestr("sub/more.txt", "more\n")

        result = self.convert_by_drop(app, source, "TAR")
        self.assertRegex(result["msg"], r"^Saved data_tar\.tar · \d+ KB$")
        self.assertEqual(sorted(os.listdir(folder)), ["data.zip", "data_tar.tar"])
        with tarfile.open(os.path.join(folder, "data_tar.tar")) as t:
            self.assertEqual(sorted(t.getnames()), ["notes.txt", "sub/more.txt"])
            self.assertEqual(t.extractfile("sub/more.txt").read(), b"more\n")


if __name__ == "__main__":
    unittest.main()
