"""The image tools that run from a Ctrl drop: Metadata writes clean copies,
QR shows each code's text in a toast; Join and Tags go through the tool
window. The outputs are read back with exiftool, the codes made by qrencode."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from png_fixture import write_png  # noqa: E402
from harness import E2ETestCase, wait_for  # noqa: E402

try:
    from gesture import DRAGSRC, drop_on_label  # noqa: E402
except ImportError:  # the drag fixture is not part of this tree yet
    DRAGSRC = None


def exiftool(path, *args):
    return subprocess.run(["exiftool", *args, path], check=True, capture_output=True, text=True).stdout


def picture(path, width=64, height=48):
    return write_png(path, width, height, lambda x, y: (x * 4 % 256, y * 5 % 256, 90))


@unittest.skipUnless(DRAGSRC and os.path.exists(DRAGSRC), "the drag-source fixture is not built")
class ImageToolsTest(E2ETestCase):
    def drop_with_ctrl(self, app, paths, segment):
        """A real Ctrl drop of `paths` on the segment labelled `segment`; answers the toasts shown since."""
        before = len(app.events("cv:toast"))
        drop_on_label(self, app, paths, "ctrl", segment, "tools")
        return lambda: [e["payload"] for e in app.events("cv:toast")[before:]]

    def test_metadata_and_qr_from_the_wheel(self):
        app = self.app(["--autostart"]).start()
        folder = os.path.join(app.home, "pictures")
        os.makedirs(folder)

        # Metadata: one JPEG and one PNG, tagged by exiftool with EXIF, GPS, XMP and IPTC.
        photo = os.path.join(folder, "photo.jpg")
        subprocess.run(["convert", picture(os.path.join(folder, "p.png")), photo], check=True)
        os.remove(os.path.join(folder, "p.png"))
        shot = picture(os.path.join(folder, "shot.png"))
        for path in (photo, shot):
            exiftool(path, "-q", "-overwrite_original", "-Artist=Someone", "-GPSLatitude=48.8", "-GPSLatitudeRef=N",
                     "-XMP-dc:Title=Secret", "-IPTC:Keywords=private")
        toasts = self.drop_with_ctrl(app, [photo, shot], "Metadata")
        wait_for(lambda: toasts(), 20, what="the Metadata toast")
        self.assertEqual([t["msg"] for t in toasts()], ["Cleaned 2 images"])  # no progress toast
        self.assertIsInstance(toasts()[0]["id"], int)
        self.assertEqual(sorted(os.listdir(folder)), ["photo Clean.jpg", "photo.jpg", "shot Clean.png", "shot.png"])
        for name in ("photo Clean.jpg", "shot Clean.png"):
            listing = exiftool(os.path.join(folder, name), "-a", "-G1", "-s")
            for group in ("[IFD0]", "[ExifIFD]", "[GPS]", "[XMP-", "[IPTC]", "Secret"):
                self.assertNotIn(group, listing, name)

        # QR: a code, a picture without one and a text file under a picture's name; one toast each, in order.
        codes = os.path.join(app.home, "codes")
        os.makedirs(codes)
        code = os.path.join(codes, "code.png")
        subprocess.run(["qrencode", "-s", "6", "-o", code, "héllo from the wheel"], check=True)
        plain = picture(os.path.join(codes, "plain.png"))
        fake = os.path.join(codes, "scan.png")
        with open(fake, "w", encoding="utf-8") as f:
            f.write("just text\n")
        clipboard_before = len(app.events("cv:clipboard"))
        toasts = self.drop_with_ctrl(app, [code, plain, fake], "QR")
        wait_for(lambda: len(toasts()) == 3, 20, what="three QR toasts")
        self.assertEqual([t["msg"] for t in toasts()], [
            "QR: héllo from the wheel",
            "plain.png: no QR code found",
            "scan.png: Couldn't read scan.png: file is damaged.",
        ])
        self.assertTrue(all(t["id"] is None and not t["work"] for t in toasts()))
        self.assertEqual([e["payload"] for e in app.events("cv:clipboard")[clipboard_before:]],
                         ["héllo from the wheel"])
        self.assertEqual(sorted(os.listdir(codes)), ["code.png", "plain.png", "scan.png"])  # nothing written

    def apply_tool(self, app, paths, segment, params):
        """Drops on `segment`, applies the tool window's form; answers the job's result toast."""
        before = len(app.events("cv:tool-init"))
        toasts = self.drop_with_ctrl(app, paths, segment)
        wait_for(lambda: len(app.events("cv:tool-init")) > before, 10, what="cv:tool-init")
        self.assertEqual(app.call("tool", "tool_apply", {"params": params}), ("ok", None))
        wait_for(lambda: any(not t["work"] for t in toasts()), 30, what=f"the {segment} result toast")
        result = [t for t in toasts() if not t["work"]][-1]
        return result

    def test_join_and_tags_through_the_tool_window(self):
        app = self.app(["--autostart"]).start()
        folder = os.path.join(app.home, "pictures")
        os.makedirs(folder)
        small = picture(os.path.join(folder, "photo.png"), 100, 50)
        large = picture(os.path.join(folder, "b.png"), 300, 200)

        result = self.apply_tool(app, [small, large], "Join", {"order": [0, 1], "layout": "Side by side", "gap": 10})
        self.assertRegex(result["msg"], r"^Saved photo Joined\.png · \d+ KB$")
        listing = exiftool(os.path.join(folder, "photo Joined.png"), "-s", "-ImageWidth", "-ImageHeight")
        self.assertEqual(listing.split(), ["ImageWidth", ":", "710", "ImageHeight", ":", "200"])

        jpeg = os.path.join(folder, "cam.jpg")
        subprocess.run(["convert", small, jpeg], check=True)
        result = self.apply_tool(app, [jpeg], "Tags", {"title": "  A title ", "artist": "Ann", "comment": "",
                                                       "copyright": "(c) Ann"})
        self.assertRegex(result["msg"], r"^Saved cam Tagged\.jpg · \d+ KB$")
        tagged = os.path.join(folder, "cam Tagged.jpg")
        self.assertEqual(exiftool(tagged, "-s3", "-ImageDescription", "-Artist", "-Copyright").splitlines(),
                         ["A title", "Ann", "(c) Ann"])


if __name__ == "__main__":
    unittest.main()
