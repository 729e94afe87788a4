"""The transparent windows under a compositor over a photo wallpaper, on a
machine with every core busy: the result pill of a job shows no progress
card beneath it. The wheel's openings are not checked yet: an opening may
still differ from the same opening made after itself by two edge pixels,
and a classic one be concealed three seconds on."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import busy_cores  # noqa: E402
from test_window_pixels import SCREEN, TOAST, WindowPicturesCase  # noqa: E402

try:
    from gesture import convert_by_drop  # noqa: E402
except ImportError:  # the drag fixture is not part of this tree yet
    pass


class WindowFramesTest(WindowPicturesCase):
    def assert_the_result_pill_shows_nothing_beneath_it(self, app):
        toasts = convert_by_drop(self, app, self.photo, "WEBP")
        self.assertTrue(toasts[0]["work"] and not toasts[-1]["work"], toasts)
        shown = time.monotonic()
        window = self.placed("toast")
        time.sleep(1.5)  # the moment the stale card was seen
        screen = self.desktop.screen_pixels(window["x"], window["y"], *TOAST)
        own = self.desktop.window_pixels(self.desktop.window_ids("toast")[0], *TOAST)
        self.assertLess(time.monotonic() - shown, 3.5, "the result toast went before it was read")
        wrong = []
        for y in range(TOAST[1]):
            for x in range(TOAST[0]):
                i = 4 * (y * TOAST[0] + x)
                if own[i + 3]:
                    continue
                w = 3 * ((window["y"] + y) * SCREEN[0] + window["x"] + x)
                if screen[i:i + 3] != self.wall[w:w + 3]:
                    wrong.append((x, y))
        self.assertLess(sum(1 for a in own[3::4] if a), TOAST[0] * TOAST[1] // 2, "no pill painted")
        self.assertEqual(len(wrong), 0, f"beside the pill, {len(wrong)} pixels show something else: {wrong[:40]}")

    def test_with_a_compositor_on_a_busy_machine_the_result_pill_shows_no_progress_card(self):
        self.desktop.composite()
        busy_cores(self)
        app = self.start("deck")
        self.assert_the_result_pill_shows_nothing_beneath_it(app)


if __name__ == "__main__":
    unittest.main()
