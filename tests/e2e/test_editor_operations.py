"""The editor's Crop, Resize and Adjust saves through the control socket, on
items that real Ctrl drops on the tool's segment registered. A success counts
in the statistics, tells the pages `cv:stats`, shows the saved toast with the
output's id and hides the editor; a failure does none of these and leaves no
file. One program instance serves every case."""

import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import E2ETestCase, wait_for  # noqa: E402
from png_fixture import read_png, write_png  # noqa: E402

try:
    from gesture import DRAGSRC, drop_on_label  # noqa: E402
except ImportError:  # the drag fixture is not part of this tree yet
    DRAGSRC = None

# The Adjust source: one block of BLOCK equal pixels per input colour, so that
# every pixel of a block takes the same result however many are processed at once.
BLOCK = 11
INPUTS = [(10, 20, 30, 40), (0, 0, 0, 255), (200, 100, 50, 128), (10, 20, 30, 255), (128, 128, 128, 0)]
NEUTRAL = None  # the whole picture comes back byte for byte

# (what, params, {input pixel: output pixel} or NEUTRAL)
ADJUST_CASES = [
    ("empty params", {}, NEUTRAL),
    ("all four zero", {"brightness": 0, "contrast": 0.0, "saturation": -0, "temperature": 0}, NEUTRAL),
    ("brightness as text", {"brightness": "100"}, NEUTRAL),
    ("a tiny brightness runs the pass", {"brightness": 0.0000001}, {(10, 20, 30, 255): (10, 20, 30, 255)}),
    ("brightness 100 on black", {"brightness": 100}, {(0, 0, 0, 255): (255, 255, 255, 255)}),
    ("brightness 1000 as 100", {"brightness": 1000}, {(0, 0, 0, 255): (255, 255, 255, 255)}),
    ("contrast 100", {"contrast": 100}, {(200, 100, 50, 128): (255, 64, 0, 128)}),
    ("contrast -100", {"contrast": -100}, {(200, 100, 50, 128): (159, 115, 93, 128)}),
    ("saturation -100 gives grey", {"saturation": -100}, {(200, 100, 50, 128): (117, 117, 117, 128)}),
    ("temperature 100", {"temperature": 100}, {(200, 100, 50, 128): (255, 115, 0, 128)}),
    ("brightness 0.5 truncates", {"brightness": 0.5}, {(10, 20, 30, 255): (11, 21, 31, 255)}),
    ("alpha 0 kept, colour adjusted", {"brightness": 10, "contrast": 20, "saturation": 30, "temperature": -40},
     {(128, 128, 128, 0): (133, 151, 181, 0)}),
]


def pixels(path):
    """The picture's pixels as tuples, row by row, with its size and colour type."""
    width, height, colour_type, rows = read_png(path)
    step = {2: 3, 6: 4}[colour_type]
    return width, height, colour_type, [tuple(row[i:i + step]) for row in rows for i in range(0, len(row), step)]


@unittest.skipUnless(DRAGSRC and os.path.exists(DRAGSRC), "the drag-source fixture is missing")
class EditorOperationsTest(E2ETestCase):
    def open_in_editor(self, app, path, segment):
        """A real Ctrl drop of `path` on `segment`; answers the item id the editor got."""
        before = len(app.events("cv:open-tool"))
        drop_on_label(self, app, [path], "ctrl", segment, "tools")
        wait_for(lambda: len(app.events("cv:open-tool")) > before, 10, what="cv:open-tool")
        wait_for(lambda: "editor" in self.desktop.mapped_labels(), 5, what="the editor shown")
        return app.events("cv:open-tool")[before]["payload"]["id"]

    def stats(self, app):
        path = os.path.join(app.data_dir, "stats.json")
        if not os.path.exists(path):
            return {"total": 0, "by_format": {}, "by_family": {}, "bytes_in": 0, "bytes_out": 0}
        with open(path) as f:
            return json.load(f)

    def mark(self, app):
        """What a save is measured against: the record, the events so far and the folder."""
        return {"stats": self.stats(app), "cv:stats": len(app.events("cv:stats")),
                "cv:toast": len(app.events("cv:toast")), "files": set(os.listdir(self.folder))}

    def expect_saved(self, app, mark, item, source, name, hides_editor=True):
        """One success since `mark`: its file, statistics row, `cv:stats`, toast with id and hidden editor.
        Answers the output's path."""
        self.assertEqual(set(os.listdir(self.folder)) - mark["files"], {name})
        output = os.path.join(self.folder, name)
        before, after = mark["stats"], self.stats(app)
        self.assertEqual(after["total"], before["total"] + 1)
        self.assertEqual(after["by_format"].get(item, 0), before["by_format"].get(item, 0) + 1, item)
        self.assertEqual(after["by_family"].get("tools", 0), before["by_family"].get("tools", 0) + 1)
        self.assertEqual(after["bytes_in"], before["bytes_in"] + os.path.getsize(source))
        self.assertEqual(after["bytes_out"], before["bytes_out"] + os.path.getsize(output))
        # The success's `cv:stats` goes out before its toast, and whatever a failure before it had sent
        # would stand ahead of both: once the toast is here, the counts since `mark` are final.
        saved = lambda t: t["payload"]["msg"].startswith("Saved " + name)  # noqa: E731
        wait_for(lambda: any(saved(t) for t in app.events("cv:toast")[mark["cv:toast"]:]), 5, what="the saved toast")
        toasts = [t["payload"] for t in app.events("cv:toast")[mark["cv:toast"]:]]
        self.assertEqual(len(toasts), 1, toasts)
        self.assertIsInstance(toasts[0]["id"], int)
        self.assertGreater(toasts[0]["id"], 0)
        self.assertEqual(len(app.events("cv:stats")), mark["cv:stats"] + 1)
        if hides_editor:
            wait_for(lambda: "editor" not in self.desktop.mapped_labels(), 5, what="the editor hidden")
        return output

    def expect_refused(self, app, answer, text):
        mark = self.mark(app)
        self.assertEqual(answer, ("err", text))
        self.assertEqual(set(os.listdir(self.folder)), mark["files"])
        self.assertEqual(self.stats(app), mark["stats"])
        self.assertIn("editor", self.desktop.mapped_labels())

    def test_crop_resize_and_adjust_saves(self):
        app = self.app(env={"LC_ALL": "C"}).start()
        self.folder = os.path.join(app.home, "pictures")
        os.makedirs(self.folder)
        photo = write_png(os.path.join(self.folder, "photo.png"), 120, 80, lambda x, y: (x * 2, y * 3, (x + y) % 256))
        _, _, _, photo_pixels = pixels(photo)
        editor = lambda cmd, args: app.call("editor", cmd, args, timeout=60)  # noqa: E731

        # Failures first: the success after them must be the only one counted, heard and toasted.
        item = self.open_in_editor(app, photo, "Crop")
        mark = self.mark(app)
        for rect in ({"x": 120, "y": 0, "w": 10, "h": 10}, {"x": 0, "y": 0, "w": 0, "h": 10}):
            self.expect_refused(app, editor("save_crop", {"id": item, **rect, "radius": 0}), "Select an area to crop.")
        self.expect_refused(app, editor("save_ops", {"id": item, "tool": "blur", "params": {}}), "unknown op blur")

        # Crop: cut at the right edge; rounded corners make the PNG transparent there.
        self.assertEqual(editor("save_crop", {"id": item, "x": 100, "y": 10, "w": 500, "h": 60, "radius": 6}),
                         ("ok", None))
        output = self.expect_saved(app, mark, "Crop", photo, "photo Cropped.png")
        width, height, colour_type, cropped = pixels(output)
        self.assertEqual((width, height, colour_type), (20, 60, 6))
        self.assertEqual([cropped[i][3] for i in (0, width - 1, (height - 1) * width, height * width - 1)], [0] * 4)
        self.assertEqual(cropped[30 * width + 10], (*photo_pixels[40 * 120 + 110], 255))

        # Resize: exactly the size asked, in the source's layout.
        item = self.open_in_editor(app, photo, "Resize")
        mark = self.mark(app)
        self.assertEqual(editor("save_resize", {"id": item, "w": 30, "h": 45}), ("ok", None))
        output = self.expect_saved(app, mark, "Resize", photo, "photo 30x45.png")
        self.assertEqual(pixels(output)[:3], (30, 45, 2))

        # Adjust on an RGBA PNG, every case exact; each output is removed so the next takes the same name.
        source = [colour for colour in INPUTS for _ in range(BLOCK)]
        rgba = write_png(os.path.join(self.folder, "rgba.png"), len(source), 2, lambda x, y: source[x])
        item = self.open_in_editor(app, rgba, "Adjust")
        for index, (what, params, expected) in enumerate(ADJUST_CASES):
            with self.subTest(what):
                mark = self.mark(app)
                self.assertEqual(editor("save_ops", {"id": item, "tool": "adjust", "params": params}), ("ok", None))
                output = self.expect_saved(app, mark, "adjust", rgba, "rgba Edit.png", hides_editor=index == 0)
                width, height, colour_type, out = pixels(output)
                os.remove(output)
                self.assertEqual((width, height, colour_type), (len(source), 2, 6))
                if expected is NEUTRAL:
                    self.assertEqual(out, source * 2)
                    continue
                self.assertEqual([p[3] for p in out], [p[3] for p in source * 2])
                for colour, result in expected.items():
                    got = {out[i] for i, p in enumerate(source * 2) if p == colour}
                    self.assertEqual(got, {result}, colour)


if __name__ == "__main__":
    unittest.main()
