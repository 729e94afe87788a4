"""A real GTK file drag onto the wheel: segments, highlight, drop, and COPY only."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from gesture import WheelGesture, open_wheel  # noqa: E402
from png_fixture import write_png as write_png_of  # noqa: E402
from harness import E2ETestCase, wait_for  # noqa: E402

PILL_COLUMN = 210  # the legend pill is centred at the top of the window
PILL_ROWS = range(16, 51)  # inside the pill: 14 px from the top, 38 px high


def write_png(path, width=4, height=3):
    return write_png_of(path, width, height, lambda x, y: (200, 40, 40))


class WheelDragDropTest(E2ETestCase):
    def test_drag_tap_highlight_and_drop_as_a_copy(self):
        app = self.app(["--autostart"]).start()
        folder = os.path.join(app.home, "pictures")
        os.makedirs(folder)
        photo = write_png(os.path.join(folder, "photo.png"))

        # Shift tapped during the drag: the formats of a picture.
        g, opened = open_wheel(self, app, [photo], "shift")
        self.assertEqual(opened, {"segs": ["JPG", "WEBP", "AVIF", "BMP", "TIFF", "ICO", "PDF"], "opens": [False] * 7,
                                  "mode": "formats", "note": "", "name": "photo.png", "family": "image",
                                  "size": os.path.getsize(photo), "count": 1})
        self.assertEqual(g.move_to_segment(0), {"idx": 0, "label": "JPG"})
        # The hub is no segment.
        g.move_to(*g.hub())
        at = g.pointer()
        drop = g.release()
        self.assertEqual(drop["drop"], {"x": at[0], "y": at[1]})
        self.assertEqual((drop["index"], drop["dispatched"]), (-1, True))
        self.assertEqual(g.source.result(), {"action": "copy", "delete": False})
        g.wait_parked()

        # Shift held down until after the drop: a GTK source then offers
        # only MOVE, and the wheel still answers COPY.
        g.start_drag((900, 500))
        g.hold("shift")
        g.wait_open()
        g.move_to_segment(3)
        try:
            drop = g.release()
        finally:
            g.let_go("shift")
        self.assertEqual((drop["index"], drop["dispatched"]), (3, True))
        self.assertEqual(g.source.result(), {"action": "copy", "delete": False})
        self.assertTrue(os.path.exists(photo))
        g.wait_parked()

    def test_each_look_paints_its_whole_legend_pill(self):
        app = self.app(["--autostart"]).start()
        self.desktop.composite()
        photo = write_png(os.path.join(app.home, "photo.png"))
        g = WheelGesture(self.desktop, app, [photo])
        self.addCleanup(g.cleanup)
        wheel = self.desktop.window_ids("wheel")[0]

        def alpha_down_the_pill():
            rgba = self.desktop.window_pixels(wheel, 420, 470)
            return [rgba[4 * (y * 420 + PILL_COLUMN) + 3] for y in PILL_ROWS]

        for look in ("deck", "classic"):
            self.assertEqual(app.call("dashboard", "set_theme", {"theme": look}), ("ok", None))
            g.start_drag((800, 600))
            g.tap("shift")
            g.wait_open()
            # The page paints a moment after the wheel arrives; its lower half came even when the top did not.
            wait_for(lambda: alpha_down_the_pill()[-1] > 150, 10, what=f"{look} pill painted")
            self.assertTrue(all(a > 150 for a in alpha_down_the_pill()),
                            f"{look}: pill alpha from row {PILL_ROWS[0]} down: {alpha_down_the_pill()}")
            g.move_to(*g.hub())
            g.release()
            g.wait_parked()


if __name__ == "__main__":
    unittest.main()
