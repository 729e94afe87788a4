"""The editor's speed through the real program, once, against peers timed
in the same run (bench/editor_open_save.py measures the saves against the
Crop save in full): on a 12-megapixel JPEG, a real Ctrl drop until the
picture is drawn within 3 times `vipsthumbnail -s 1600`; a Redact save
(median of three) within twice ImageMagick drawing the box into a JPEG at
the same quality; an Add background save (median of three) within the time
libvips takes to write the picture alone as a PNG; on an 8192 x 5464 JPEG a
Redact save within the time ImageMagick takes to draw the same box, at a
whole-tree peak under 8 times the decoded picture above idle. A busy machine
slows both sides. (The Crop save is printed but is no peer: a lossless crop
of a fraction of a second, it varied more than the bounds on two
processors.)"""

import os
import shutil
import statistics
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from editor_timing import EditorTimer, run_peer, write_photo  # noqa: E402
from gesture import DRAGSRC  # noqa: E402
from harness import E2ETestCase  # noqa: E402

BIG = (8192, 5464)


@unittest.skipUnless(DRAGSRC and os.path.exists(DRAGSRC) and shutil.which("ffmpeg") and
                     shutil.which("vipsthumbnail") and shutil.which("vips") and shutil.which("convert"),
                     "the drag-source fixture, ffmpeg, vipsthumbnail or ImageMagick is missing")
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

        # The median of three saves each: a save of a fifth of a second varies
        # by half from one run to the next on two processors.
        samples = {"Crop": [], "Redact": [], "Add BG": []}
        for _ in range(3):
            for label, output in (("Crop", "photo Cropped.jpg"), ("Redact", "photo Redacted.jpg"),
                                  ("Add BG", "photo With Background.png")):
                timer.opened_and_drawn(photo, label)
                if label == "Redact":
                    timer.drag_on_picture()
                samples[label].append(timer.save_seconds(os.path.join(folder, output))[0])
        seconds = {label: statistics.median(times) for label, times in samples.items()}
        magick_out = os.path.join(folder, "magick")
        box = "rectangle 1600,1250 2400,1750"
        draw = statistics.median(run_peer(["convert", photo, "-fill", "black", "-draw", box, "-quality", "92",
                                           magick_out + ".jpg"])[0] for _ in range(3))
        flatten, _ = run_peer(["vips", "copy", photo, magick_out + ".png"])
        os.remove(magick_out + ".jpg")
        os.remove(magick_out + ".png")

        timer.opened_and_drawn(big, "Redact")
        timer.drag_on_picture()
        big_save, big_peak = timer.save_seconds(os.path.join(folder, "big Redacted.jpg"))
        timer.opened_and_drawn(big, "Crop")
        big_crop, _ = timer.save_seconds(os.path.join(folder, "big Cropped.jpg"))
        box = f"rectangle {BIG[0] // 2 - 400},{BIG[1] // 2 - 250} {BIG[0] // 2 + 400},{BIG[1] // 2 + 250}"
        magick_out = os.path.join(folder, "magick.jpg")
        magick, _ = run_peer(["convert", big, "-fill", "black", "-draw", box, "-quality", "92", magick_out])
        os.remove(magick_out)
        decoded = BIG[0] * BIG[1] * 3 / 2**20

        print(f"\neditor speed, load {os.getloadavg()[0]:.1f}: drop to drawn {opened:.2f} s against vipsthumbnail "
              f"{vips:.2f} s; saves: Crop {seconds['Crop']:.2f} s, Redact {seconds['Redact']:.2f} s, "
              f"Add background {seconds['Add BG']:.2f} s, ImageMagick's box {draw:.2f} s, libvips's PNG {flatten:.2f} s; 8192 x 5464 Redact {big_save:.2f} s against Crop "
              f"{big_crop:.2f} s and ImageMagick {magick:.2f} s at "
              f"+{big_peak:.0f} MiB ({big_peak / decoded:.2f} x the decoded picture)", file=sys.stderr)
        self.assertLess(opened, 3.0 * vips)
        self.assertLess(seconds["Redact"], 2.0 * draw)
        # Both took a third of their peer's time on two loaded cores.
        self.assertLess(seconds["Add BG"], flatten)
        self.assertLess(big_save, magick)
        self.assertLess(big_peak, 8 * decoded)


if __name__ == "__main__":
    unittest.main()
