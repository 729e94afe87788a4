"""The trigger under Xvfb with real XTEST input: press, drag past the threshold, Shift."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import E2ETestCase, wait_for  # noqa: E402

PARKED = (-32000, -32000)


class WheelTriggerTest(E2ETestCase):
    def start(self, accept_injected="1"):
        app = self.app(["--autostart"], env={"CORVALIND_ACCEPT_INJECTED": accept_injected}).start()
        self.wheel = lambda: self.desktop.window("wheel")
        return app

    def gesture(self, x, y):
        run = self.desktop.run
        run("xdotool", "mousemove", str(x - 30), str(y))
        run("xdotool", "mousedown", "1")
        for _ in range(3):  # relative moves go through XTEST and make raw motion
            run("xdotool", "mousemove_relative", "--", "10", "0")
        tapped = time.monotonic()
        run("xdotool", "key", "shift")
        return tapped

    def test_shift_during_a_drag_opens_the_wheel_and_release_parks_it(self):
        app = self.start()
        self.gesture(800, 600)
        wait_for(lambda: (self.wheel()["x"], self.wheel()["y"]) != PARKED, timeout=5, what="wheel placed")
        self.assertEqual((self.wheel()["x"], self.wheel()["y"]), (800 - 210, 600 - 262))

        released = time.monotonic()
        self.desktop.run("xdotool", "mouseup", "1")
        wait_for(lambda: app.events("cv:wheel-close"), timeout=3, what="cv:wheel-close")
        wait_for(lambda: (self.wheel()["x"], self.wheel()["y"]) == PARKED, timeout=3, interval=0.01,
                 what="wheel parked")
        # No compositor runs here, so no fade is shown: the wheel leaves the
        # screen at the close itself.
        self.assertLess(time.monotonic() - released, 1.5)

    def test_the_wheel_stays_inside_the_work_area(self):
        self.start()
        self.gesture(100, 1070)
        wait_for(lambda: (self.wheel()["x"], self.wheel()["y"]) != PARKED, timeout=5, what="wheel placed")
        self.assertEqual((self.wheel()["x"], self.wheel()["y"]), (0, 1080 - 470))
        self.desktop.run("xdotool", "mouseup", "1")

    def test_injected_shift_is_ignored_without_the_variable(self):
        self.start(accept_injected="")
        self.gesture(800, 600)
        time.sleep(2.5)
        self.assertEqual((self.wheel()["x"], self.wheel()["y"]), PARKED)
        self.desktop.run("xdotool", "mouseup", "1")


if __name__ == "__main__":
    unittest.main()
