"""A Ctrl drop on Crop a second after a start opens the picture in the
editor, whatever page has loaded by then."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import wait_for  # noqa: E402
from test_first_gestures import FirstGesturesCase  # noqa: E402

CROP_STARTS = 3


class FirstCropDropTest(FirstGesturesCase):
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
