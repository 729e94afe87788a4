"""The first moments after a start: the first gesture, made as soon as the
program hears the desktop, opens a wheel that shows this opening."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import E2ETestCase, wait_for  # noqa: E402
from png_fixture import write_png  # noqa: E402
from gesture import DRAGSRC, DragSource, WheelGesture  # noqa: E402

FRESH_STARTS = 10


@unittest.skipUnless(DRAGSRC and os.path.exists(DRAGSRC), "the drag-source fixture is not built")
class FirstGesturesCase(E2ETestCase):
    def setUp(self):
        super().setUp()
        self.photo = write_png(os.path.join(self.desktop.tmp, "photo.png"), 40, 30,
                               lambda x, y: (x * 6 % 256, y * 8 % 256, 120))
        self.source = DragSource(self.desktop, [self.photo])
        self.addCleanup(self.source.stop)

    def fresh_start(self, n):
        data = os.path.join(self.desktop.tmp, f"data-{n}")
        os.makedirs(data)
        with open(os.path.join(data, "settings.json"), "w") as f:
            f.write('{"onboarded":true}')
        app = self.app(["--autostart"], data_dir=data).start(wait_loaded=False)
        return app

    def gesture(self, app):
        return WheelGesture(self.desktop, app, [self.photo], source=self.source, wait_ready=False)

    def log(self, app):
        path = os.path.join(app.data_dir, "log.txt")
        if not os.path.exists(path):
            return ""
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def close(self, app, g):
        g.move_to(*g.hub())
        self.desktop.run("xdotool", "mouseup", "1")
        self.source.result()
        g.wait_parked()
        app.stop()



class FirstGesturesTest(FirstGesturesCase):
    def test_the_first_gesture_at_once_after_a_start_opens_the_wheel(self):
        for n in range(FRESH_STARTS):
            app = self.fresh_start(n)
            wait_for(lambda: any(t.get("trigger") == "listening" for t in app.trace()), 30,
                     what="the trigger listening")
            g = self.gesture(app)
            g.start_drag((900, 540))
            g.tap("shift")
            opened = g.wait_open(20)
            self.assertTrue(opened["segs"], f"start {n}: a wheel with nothing to drop on")
            shown = wait_for(lambda: [t for t in app.trace() if t.get("shown") == "wheel"], 20,
                             what=f"start {n}: the wheel shown")
            self.assertTrue(shown[-1]["painted"], f"start {n}: the wheel was shown before its page drew")
            self.assertNotIn("drew nothing in time", self.log(app), f"start {n}")
            g.move_to_segment(0)  # it offers what to drop on
            self.close(app, g)


if __name__ == "__main__":
    unittest.main()
