"""The editor's and the tool window's commands through the control socket, on
items that real Ctrl drops onto the wheel registered. One program instance
serves every case: it runs from a copy of the program in a folder of its own,
so that its resources/bg holds exactly the backgrounds this test puts there."""

import base64
import json
import os
import shutil
import struct
import subprocess
import sys
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(__file__))
from harness import BIN, E2ETestCase, wait_for  # noqa: E402

try:
    from gesture import DRAGSRC, drop_on_label  # noqa: E402
except ImportError:  # the drag fixture is not part of this tree yet
    DRAGSRC = None

SAVE_BYTES_LIMIT = 314_572_800
FFMPEG = shutil.which("ffmpeg")


def write_png(path, width, height, channels=3):
    """A gradient PNG: 8-bit RGB, or RGBA whose pixels are all opaque."""
    row = bytearray((x * 7) % 256 for x in range(width * channels))
    if channels == 4:
        row[3::4] = b"\xff" * width
    rows = (b"\x00" + bytes(row)) * height

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    colour_type = {3: 2, 4: 6}[channels]
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
    return path


def write_jpeg(path, width, height):
    subprocess.run([FFMPEG, "-loglevel", "error", "-f", "lavfi", "-i", f"testsrc=size={width}x{height}",
                    "-frames:v", "1", "-y", path], check=True)
    return path


def png_header(data):
    """(width, height, colour type) of PNG bytes."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", data[:8]
    width, height, _, colour_type = struct.unpack(">IIBB", data[16:26])
    return width, height, colour_type


def jpeg_header(data):
    """(width, height, components) from the first start-of-frame marker."""
    assert data[:2] == b"\xff\xd8"
    pos = 2
    while pos < len(data):
        marker, length = data[pos + 1], struct.unpack(">H", data[pos + 2:pos + 4])[0]
        if marker in (0xC0, 0xC1, 0xC2):
            height, width = struct.unpack(">HH", data[pos + 5:pos + 9])
            return width, height, data[pos + 9]
        pos += 2 + length
    raise AssertionError("no start of frame")


@unittest.skipUnless(DRAGSRC and os.path.exists(DRAGSRC) and FFMPEG, "the drag-source fixture or ffmpeg is missing")
class EditorCommandsTest(E2ETestCase):
    def program_with_backgrounds(self):
        """A copy of the program whose resources/bg holds the test's entries."""
        folder = os.path.join(self.desktop.tmp, "program")
        bg = os.path.join(folder, "resources", "bg")
        os.makedirs(bg)
        binary = os.path.join(folder, "corvalind")
        shutil.copy(BIN, binary)
        for name in ("b.webp", "A.webp", "a.webp", "c.WEBP"):
            with open(os.path.join(bg, name), "wb") as f:
                f.write(name.encode())
        os.mkfifo(os.path.join(bg, "fifo.webp"))
        os.mkdir(os.path.join(bg, "d.webp"))
        return binary

    def drop_with_ctrl(self, app, paths, segment):
        """A real Ctrl drop of `paths` on the segment labelled `segment`."""
        drop_on_label(self, app, paths, "ctrl", segment, "tools")

    def open_in_editor(self, app, path):
        """Drops `path` on Compress; answers the item id the editor got."""
        before = len(app.events("cv:open-tool"))
        self.drop_with_ctrl(app, [path], "Compress")
        wait_for(lambda: len(app.events("cv:open-tool")) > before, 10, what="cv:open-tool")
        return app.events("cv:open-tool")[before]["payload"]["id"]

    def editor(self, app, cmd, args=None):
        return app.call("editor", cmd, args, timeout=120)

    def test_editor_and_tool_window_commands(self):
        app = self.app(program=self.program_with_backgrounds(), env={"LC_ALL": "C"}).start()
        folder = os.path.join(app.home, "pictures")
        os.makedirs(folder)
        big = write_png(os.path.join(folder, "x.png"), 2000, 1500)
        rgba = write_png(os.path.join(folder, "rgba.png"), 64, 48, channels=4)
        photo = write_jpeg(os.path.join(folder, "photo.jpg"), 320, 240)
        scan = write_png(os.path.join(folder, "scan.PNG"), 40, 30)
        broken = os.path.join(folder, "broken.png")
        with open(broken, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\nno picture follows")
        ids = {name: self.open_in_editor(app, path) for name, path in
               (("x", big), ("rgba", rgba), ("photo", photo), ("scan", scan), ("broken", broken))}

        # Loads: preview capped at 1600, size as stored, members in order, the alpha flag last.
        status, payload = self.editor(app, "editor_load", {"id": ids["x"]})
        self.assertEqual(status, "ok")
        self.assertEqual(list(payload), ["png", "w", "h", "alpha"])
        self.assertIs(payload["alpha"], False)
        self.assertEqual((payload["w"], payload["h"]), (2000, 1500))
        self.assertEqual(png_header(base64.b64decode(payload["png"], validate=True))[:2], (1600, 1200))
        status, payload = self.editor(app, "editor_load_full", {"id": ids["rgba"]})
        self.assertEqual((status, payload["w"], payload["h"]), ("ok", 64, 48))
        self.assertEqual(png_header(base64.b64decode(payload["png"]))[2], 6)
        for name, alpha in (("rgba", True), ("photo", False), ("broken", False)):
            self.assertEqual(self.editor(app, "editor_has_alpha", {"id": ids[name]}), ("ok", alpha), name)
        for cmd, args in (("editor_load", {}), ("editor_has_alpha", {}), ("show_in_folder", {}),
                          ("compress_estimate", {"quality": 75, "maxEdge": 0}),
                          ("save_bytes", {"pngB64": "", "kind": "bg"})):
            self.assertEqual(self.editor(app, cmd, {"id": 0, **args}), ("err", "bad id"), cmd)

        # Compress: the save writes exactly the estimate, counted, toasted, editor hidden.
        self.assertIn("editor", self.desktop.mapped_labels())
        status, estimate = self.editor(app, "compress_estimate", {"id": ids["x"], "quality": 60, "maxEdge": 800})
        self.assertEqual(status, "ok")
        self.assertEqual(list(estimate), ["size", "orig", "smaller", "ext"])
        self.assertEqual((estimate["orig"], estimate["ext"]), (os.path.getsize(big), "jpg"))
        self.assertEqual(estimate["smaller"], estimate["size"] < estimate["orig"])
        toasts = len(app.events("cv:toast"))
        self.assertEqual(self.editor(app, "save_compress", {"id": ids["x"], "quality": 60, "maxEdge": 800}),
                         ("ok", None))
        output = os.path.join(folder, "x Compressed.jpg")
        self.assertEqual(os.path.getsize(output), estimate["size"])
        with open(output, "rb") as f:
            self.assertEqual(jpeg_header(f.read())[:2], (800, 600))
        with open(os.path.join(app.data_dir, "stats.json")) as f:
            self.assertEqual(json.load(f)["by_format"], {"Compress": 1})
        toast = app.events("cv:toast")[toasts]["payload"]
        self.assertIsInstance(toast["id"], int)
        self.assertTrue(toast["msg"].startswith("Saved x Compressed.jpg"), toast)
        wait_for(lambda: "editor" not in self.desktop.mapped_labels(), 5, what="the editor hidden")

        # Composed saves: named and encoded by kind and source.
        with open(write_png(os.path.join(app.home, "composed.png"), 12, 9), "rb") as f:
            composed = base64.b64encode(f.read())
        for name, kind, out, check in (("photo", "bg", "photo With Background.png", lambda d: png_header(d)[2] == 6),
                                       ("photo", "redact", "photo Redacted.jpg", lambda d: d[:2] == b"\xff\xd8"),
                                       ("scan", "redact", "scan Redacted.png", lambda d: png_header(d)[2] == 6),
                                       ("photo", "Bg", "photo Edit.jpg", lambda d: d[:2] == b"\xff\xd8")):
            self.assertEqual(self.editor(app, "save_bytes", {"id": ids[name], "pngB64": composed.decode(),
                                                             "kind": kind}), ("ok", None), kind)
            with open(os.path.join(folder, out), "rb") as f:
                self.assertTrue(check(f.read()), out)
        with open(os.path.join(app.data_dir, "stats.json")) as f:
            self.assertEqual(json.load(f)["by_format"], {"Add BG": 1, "Bg": 1, "Compress": 1, "Redact": 2})

        # The base64 limit is measured before decoding; failures leave nothing.
        files = sorted(os.listdir(folder))
        damaged = ("err", "Couldn't read photo.jpg: file is damaged.")
        self.assertEqual(self.editor(app, "save_bytes", {"id": ids["photo"], "pngB64": "aGVsbG8=", "kind": "bg"}),
                         damaged)
        self.assertEqual(self.editor(app, "save_bytes", {"id": ids["photo"], "pngB64": "A" * SAVE_BYTES_LIMIT,
                                                         "kind": "bg"}), damaged)
        self.assertEqual(self.editor(app, "save_bytes", {"id": ids["photo"], "pngB64": "A" * (SAVE_BYTES_LIMIT + 1),
                                                         "kind": "bg"}), ("err", "That image is too large to save."))
        self.assertEqual(self.editor(app, "save_bytes", {"id": ids["photo"], "pngB64": "Zh==", "kind": "bg"}),
                         ("err", "Couldn't save: the image data was damaged."))
        self.assertEqual(sorted(os.listdir(folder)), files)

        # Backgrounds: lower-case .webp regular files only, by bytes.
        status, backgrounds = self.editor(app, "abstract_bgs")
        self.assertEqual(status, "ok")
        self.assertEqual([b["name"] for b in backgrounds], ["A", "a", "b"])
        self.assertEqual(base64.b64decode(backgrounds[0]["b64"]), b"A.webp")

        # The tool window: a Join of three pictures.
        wide = write_png(os.path.join(folder, "wide.png"), 4000, 1000)
        small = write_png(os.path.join(folder, "small.png"), 40, 30, channels=4)
        tall = write_png(os.path.join(folder, "tall.png"), 1, 1000)
        before = len(app.events("cv:tool-init"))
        self.drop_with_ctrl(app, [wide, small, tall], "Join")
        wait_for(lambda: len(app.events("cv:tool-init")) > before, 10, what="cv:tool-init")
        for path, size in ((wide, (160, 40)), (small, (160, 120)), (tall, (1, 160))):
            status, url = app.call("tool", "tool_thumb", {"path": path})
            self.assertEqual(status, "ok", url)
            prefix = "data:image/jpeg;base64,"
            self.assertTrue(url.startswith(prefix))
            self.assertEqual(jpeg_header(base64.b64decode(url[len(prefix):])), (*size, 3), path)
        self.assertEqual(app.call("tool", "tool_thumb", {"path": big})[0], "err")

        # The page sizes the window itself once it has drawn the form and again as its thumbnails arrive:
        # the sizes asked below come after the page has settled.
        def page_resizes():
            return sum(1 for t in app.trace() if t.get("call") == "tool_resize" and t.get("window") == "tool")

        settled = {"count": -1, "since": time.monotonic()}

        def page_settled():
            count = page_resizes()
            if count != settled["count"]:
                settled.update(count=count, since=time.monotonic())
            return count > 0 and time.monotonic() - settled["since"] > 1.0

        wait_for(page_settled, 15, interval=0.1, what="the tool page sizing its window")
        for asked, height in ((100, 150), (2000, 720)):
            self.assertEqual(app.call("tool", "tool_resize", {"height": asked}), ("ok", None))
            wait_for(lambda: (self.desktop.window("tool")["width"], self.desktop.window("tool")["height"]) ==
                     (380, height), 5, what=f"the tool window at 380 x {height}")

        jobs = lambda: [e["payload"] for e in app.events("tool_job")]  # noqa: E731
        self.assertEqual(app.call("tool", "tool_apply", {"params": {"order": [2, 0, 1], "gap": 4}}), ("ok", None))
        wait_for(lambda: "tool" not in self.desktop.mapped_labels(), 5, what="the tool window hidden")
        self.assertEqual(jobs(), [{"tool": "Join", "family": "image", "paths": [tall, wide, small],
                                   "params": {"gap": 4}}])
        self.assertEqual(app.call("tool", "tool_apply", {"params": {"order": [0, 1, 2]}}), ("ok", None))
        self.assertEqual(len(jobs()), 1)
        self.assertEqual(app.call("tool", "tool_thumb", {"path": wide})[0], "err")  # no request pending



class BuiltBackgroundsTest(unittest.TestCase):
    def test_the_build_draws_its_own_backgrounds(self):
        bg = os.path.join(os.path.dirname(BIN), "resources", "bg")
        names = sorted(os.listdir(bg))
        self.assertGreaterEqual(len(names), 3)
        for name in names:
            self.assertTrue(name.endswith(".webp"), name)
            subprocess.run(["dwebp", os.path.join(bg, name), "-o", os.devnull], check=True, capture_output=True)


if __name__ == "__main__":
    unittest.main()
