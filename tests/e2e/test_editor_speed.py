"""The editor's speed through the real program, once, against the bounds
bench/editor_open_save.py measures in full (this fails only beyond twice a
bound): on a 12-megapixel JPEG, a real Ctrl drop until the picture is drawn
within 3 times `vipsthumbnail -s 1600`, a Redact save within 4 times and an
Add background save within 6 times the Crop save; on an 8192 x 5464 JPEG a
Redact save within 4 times the Crop save of that picture, at a whole-tree
peak under 8 times the decoded picture above idle. Every time is held
against a peer timed in the same run, so a busy machine slows both."""

import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from editor_timing import EditorTimer, run_peer, write_photo  # noqa: E402
from gesture import DRAGSRC  # noqa: E402
from harness import E2ETestCase  # noqa: E402

BIG = (8192, 5464)


@unittest.skipUnless(DRAGSRC and os.path.exists(DRAGSRC) and shutil.which("ffmpeg") and
                     shutil.which("vipsthumbnail"), "the drag-source fixture, ffmpeg or vipsthumbnail is missing")
class EditorSpeedTest(E2ETestCase):
    def test_open_and_saves_keep_their_bounds(self):
        app = self.app(env={"LC_ALL": "C"}).start()
        folder = os.path.join(app.home, "pictures")
        os.makedirs(folder)
        photo = write_photo(os.path.join(folder, "photo.jpg"), 4000, 3000)
        big = write_photo(os.path.join(folder, "big.jpg"), *BIG)
        timer = EditorTimer(self.desktop, app)
        self.addCleanup(timer.close)
        timer.drop(photo, "Crop")
        timer.find_picture()
        timer.hide()

        opened, _ = timer.open_seconds(photo, "Crop")
        timer.hide()
        thumb = os.path.join(folder, "thumb.png")
        vips, _ = run_peer(["vipsthumbnail", "-s", "1600", photo, "-o", thumb])
        os.remove(thumb)

        seconds = {}
        for label, output in (("Crop", "photo Cropped.jpg"), ("Redact", "photo Redacted.jpg"),
                              ("Add BG", "photo With Background.png")):
            timer.opened_and_drawn(photo, label)
            if label == "Redact":
                timer.drag_on_picture()
            seconds[label], _ = timer.save_seconds(os.path.join(folder, output))

        timer.opened_and_drawn(big, "Redact")
        timer.drag_on_picture()
        big_save, big_peak = timer.save_seconds(os.path.join(folder, "big Redacted.jpg"))
        timer.opened_and_drawn(big, "Crop")
        big_crop, _ = timer.save_seconds(os.path.join(folder, "big Cropped.jpg"))
        decoded = BIG[0] * BIG[1] * 3 / 2**20

        print(f"\neditor speed, load {os.getloadavg()[0]:.1f}: drop to drawn {opened:.2f} s against vipsthumbnail "
              f"{vips:.2f} s; saves: Crop {seconds['Crop']:.2f} s, Redact {seconds['Redact']:.2f} s, "
              f"Add background {seconds['Add BG']:.2f} s; 8192 x 5464 Redact {big_save:.2f} s against Crop "
              f"{big_crop:.2f} s at "
              f"+{big_peak:.0f} MiB ({big_peak / decoded:.2f} x the decoded picture)", file=sys.stderr)
        self.assertLess(opened, 3.0 * vips)
        self.assertLess(seconds["Redact"], 4.0 * seconds["Crop"])
        self.assertLess(seconds["Add BG"], 6.0 * seconds["Crop"])
        self.assertLess(big_save, 4.0 * big_crop)
        self.assertLess(big_peak, 8 * decoded)


if __name__ == "__main__":
    unittest.main()
