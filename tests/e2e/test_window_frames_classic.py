"""The classic wheel under a compositor over a photo wallpaper, on a machine
with every core busy: no opening shows a pixel of the one before, and the
result pill of a job shows no progress card beneath it."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from test_window_frames import WindowFramesCase  # noqa: E402


class ClassicWindowFramesTest(WindowFramesCase):
    def test_with_a_compositor_on_a_busy_machine_no_classic_opening_shows_the_one_before(self):
        app = self.assert_no_opening_shows_the_one_before("classic")
        self.assert_the_result_pill_shows_nothing_beneath_it(app)


if __name__ == "__main__":
    unittest.main()
