"""The transparent windows over a photo wallpaper, as the screen shows them:
without a compositor nothing but what the wheel and the toast paint covers
the desktop; with one, an opening of the wheel shows only its own frame,
whatever was shown before."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import XTOOL, E2ETestCase, wait_for  # noqa: E402
from png_fixture import write_png as write_png_of  # noqa: E402

try:
    from gesture import DRAGSRC, WheelGesture, convert_by_drop  # noqa: E402
except ImportError:  # the drag fixture is not part of this tree yet
    DRAGSRC = None

SCREEN = (1920, 1080)
WHEEL = (420, 470)
TOAST = (480, 80)


def write_png(path):
    return write_png_of(path, 40, 30, lambda x, y: (x * 6 % 256, y * 8 % 256, 120))


@unittest.skipUnless(DRAGSRC and os.path.exists(DRAGSRC), "the drag-source fixture is not built")
class WindowPixelsTest(E2ETestCase):
    def setUp(self):
        super().setUp()
        # A photo-like picture: no two neighbours alike, no flat areas.
        self.wallpaper = os.path.join(self.desktop.tmp, "wallpaper.rgb")
        subprocess.run(["convert", "-seed", "7", "-size", f"{SCREEN[0]}x{SCREEN[1]}", "plasma:fractal", "-depth", "8",
                        f"rgb:{self.wallpaper}"], check=True)
        with open(self.wallpaper, "rb") as f:
            self.wall = f.read()
        self.desktop.run(XTOOL, "wallpaper", self.wallpaper, str(SCREEN[0]), str(SCREEN[1]))

    def start(self, look):
        data = os.path.join(self.desktop.tmp, f"data-{look}")
        os.makedirs(data, exist_ok=True)
        with open(os.path.join(data, "settings.json"), "w") as f:
            f.write('{"onboarded":true,"theme":"%s"}' % look)  # no dashboard over the desktop
        app = self.app(["--autostart"], data_dir=data).start()
        self.photo = write_png(os.path.join(app.home, "photo.png"))
        return app

    def placed(self, label):
        return wait_for(lambda: (lambda w: w if w["x"] >= 0 and w["y"] >= 0 else None)(self.desktop.window(label)),
                        10, what=f"{label} placed")

    def settled(self, grab, painted):
        """Grabs until the page has painted (`painted` of the grab holds) and
        two grabs a moment apart are the same (animations done)."""
        last = [None]

        def same():
            now = grab()
            done = now == last[0] and painted(now)
            last[0] = now
            return now if done else None

        return wait_for(same, 10, interval=0.3, what="a settled picture")

    def assert_only_painted_pixels_cover_the_desktop(self, label, size):
        window = self.placed(label)
        window_id = self.desktop.window_ids(label)[0]
        painted = self.settled(lambda: self.desktop.window_pixels(window_id, *size),
                               lambda rgba: sum(1 for a in rgba[3::4] if a) > 2000)
        # Without a compositor a grab of the root leaves windows of another
        # depth undefined; ImageMagick's capture holds what the screen shows.
        png = os.path.join(self.desktop.tmp, f"{label}-screen.png")
        self.desktop.run("import", "-window", "root", "-crop", f"{size[0]}x{size[1]}+{window['x']}+{window['y']}", png)
        screen = subprocess.run(["convert", png, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
        wrong = []
        for y in range(size[1]):
            for x in range(size[0]):
                if painted[4 * (y * size[0] + x) + 3] != 0:
                    continue
                i = 3 * (y * size[0] + x)
                w = 3 * ((window["y"] + y) * SCREEN[0] + window["x"] + x)
                if screen[i:i + 3] != self.wall[w:w + 3]:
                    wrong.append((x, y))
        self.assertEqual(len(wrong), 0, f"{label}: {len(wrong)} unpainted pixels do not show the desktop: {wrong[:40]}")

    def open_and_close(self, app, key):
        """One opening with `key` over the photo; answers the wheel's screen pixels once it settled."""
        g = WheelGesture(self.desktop, app, [self.photo])
        self.addCleanup(g.cleanup)
        g.start_drag((900, 540))
        g.tap(key)
        g.wait_open()
        window = self.placed("wheel")
        x, y = window["x"], window["y"]
        wall = b"".join(self.wall[3 * ((y + row) * SCREEN[0] + x):3 * ((y + row) * SCREEN[0] + x + WHEEL[0])]
                        for row in range(WHEEL[1]))

        def cards_shown(rgba):
            return sum(rgba[i:i + 3] != wall[j:j + 3] for i, j in zip(range(0, len(rgba), 4 * 7),
                                                                       range(0, len(wall), 3 * 7))) > 2000

        pixels = self.settled(lambda: self.desktop.screen_pixels(x, y, *WHEEL), cards_shown)
        g.move_to(*g.hub())
        g.release()
        g.wait_parked()
        g.cleanup()
        return pixels

    def test_without_a_compositor_only_the_painted_parts_cover_the_desktop(self):
        app = self.start("deck")
        g = WheelGesture(self.desktop, app, [self.photo])
        self.addCleanup(g.cleanup)
        g.start_drag((900, 540))
        g.tap("ctrl")
        g.wait_open()
        self.assert_only_painted_pixels_cover_the_desktop("wheel", WHEEL)
        g.move_to(*g.hub())
        g.release()
        g.wait_parked()
        g.cleanup()

        convert_by_drop(self, app, self.photo, "WEBP")
        self.assert_only_painted_pixels_cover_the_desktop("toast", TOAST)

    def assert_each_opening_shows_only_its_own_frame(self, look):
        self.desktop.composite()
        app = self.start(look)
        alone = self.open_and_close(app, "alt")
        self.open_and_close(app, "ctrl")
        def changed(again):
            return [(i // 4 % WHEEL[0], i // 4 // WHEEL[0]) for i in range(0, len(alone), 4)
                    if alone[i:i + 4] != again[i:i + 4]]

        differ = changed(self.open_and_close(app, "alt"))
        for _ in range(3):
            if len(differ) <= 100:
                break
            # On a loaded machine a capture can catch the page mid-draw; a stale card comes back every time,
            # so the Ctrl-then-Alt pair again tells the two apart.
            self.open_and_close(app, "ctrl")
            differ = changed(self.open_and_close(app, "alt"))
        # A few anti-aliased pixels on the shape's edge still come out apart
        # (2 to 18 seen on a loaded machine); a stale card was thousands.
        self.assertLessEqual(len(differ), 100, f"{look}: {len(differ)} pixels of the Alt wheel changed after a Ctrl "
                                              f"wheel: {differ[:20]}")

    def test_with_a_compositor_each_deck_opening_shows_only_its_own_frame(self):
        self.assert_each_opening_shows_only_its_own_frame("deck")

    def test_with_a_compositor_each_classic_opening_shows_only_its_own_frame(self):
        self.assert_each_opening_shows_only_its_own_frame("classic")

if __name__ == "__main__":
    unittest.main()
