"""The first moments after a start: the first gesture, made as soon as the
program hears the desktop, opens a wheel that shows this opening, and a
Ctrl drop on Crop a second after a start opens the picture in the editor,
whatever page has loaded by then."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import E2ETestCase, wait_for  # noqa: E402
from png_fixture import write_png  # noqa: E402
from gesture import DRAGSRC, DragSource, WheelGesture  # noqa: E402

FRESH_STARTS = 10
CROP_STARTS = 3


@unittest.skipUnless(DRAGSRC and os.path.exists(DRAGSRC), "the drag-source fixture is not built")
class FirstGesturesTest(E2ETestCase):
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

    def test_a_ctrl_drop_on_crop_a_second_after_a_start_opens_the_picture(self):
        for n in range(CROP_STARTS):
            app = self.fresh_start(n)
            time.sleep(max(0.0, app.started_at + 1.0 - time.monotonic()))
            g = self.gesture(app)
            g.start_drag((900, 540))
            g.tap("ctrl")
            opened = g.wait_open(20)
            self.assertEqual(opened["mode"], "tools")
            g.move_to_segment(opened["segs"].index("Crop"))
            self.assertTrue(g.release(20)["dispatched"], f"start {n}")
            loaded = wait_for(lambda: [t for t in app.trace() if t.get("window") == "editor"
                                       and t.get("call") == "editor_load" and ("ok" in t or "err" in t)], 30,
                              what=f"start {n}: the editor asking for the picture")
            self.assertIn("ok", loaded[-1], f"start {n}: {loaded[-1]}")
            opened_tool = [e["payload"] for e in app.events("cv:open-tool")]
            self.assertEqual([p["tool"] for p in opened_tool], ["crop"], f"start {n}")
            g.wait_parked()
            app.stop()


if __name__ == "__main__":
    unittest.main()
