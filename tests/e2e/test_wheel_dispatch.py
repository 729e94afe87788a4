"""A real drop on a tools segment: Ctrl on a dragged picture, "Crop" opens the editor."""

import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from gesture import open_wheel  # noqa: E402
from png_fixture import write_png as write_png_of  # noqa: E402
from harness import E2ETestCase, wait_for  # noqa: E402


def write_png(path, width=4, height=3):
    return write_png_of(path, width, height, lambda x, y: (40, 120, 200))


def window_title(desktop, window_id):
    """The window's UTF-8 title (_NET_WM_NAME)."""
    out = subprocess.run(["xprop", "-id", str(window_id), "_NET_WM_NAME"], env=dict(desktop.env, LC_ALL="C.UTF-8"),
                         capture_output=True, check=False).stdout
    match = re.search(rb'= "(.*)"', out)
    if not match:
        return ""
    # Bytes xprop does not show come as octal escapes.
    raw = re.sub(rb"\\([0-7]{3})", lambda m: bytes([int(m.group(1), 8)]), match.group(1))
    return raw.decode("utf-8", "replace")


class WheelDispatchTest(E2ETestCase):
    def test_ctrl_and_a_drop_on_crop_open_the_editor_on_the_picture(self):
        app = self.app(["--autostart"]).start()
        folder = os.path.join(app.home, "pictures")
        os.makedirs(folder)
        photo = write_png(os.path.join(folder, "photo.png"))

        g, opened = open_wheel(self, app, [photo], "ctrl")
        self.assertEqual(opened["mode"], "tools")
        crop = opened["segs"].index("Crop")
        g.move_to_segment(crop)
        drop = g.release()
        self.assertEqual((drop["index"], drop["dispatched"]), (crop, True))

        events = wait_for(lambda: app.events("cv:open-tool"), 10, what="cv:open-tool")
        self.assertEqual(len(events), 1)
        payload = events[0]["payload"]
        self.assertEqual(list(payload), ["tool", "id"])
        self.assertEqual(payload["tool"], "crop")
        self.assertIsInstance(payload["id"], int)
        self.assertGreaterEqual(payload["id"], 1)

        (editor,) = self.desktop.window_ids("editor")
        wait_for(lambda: self.desktop.window_info(editor).get("mapped"), 10, what="editor mapped")
        wait_for(lambda: window_title(self.desktop, editor) == "Corvalind — Crop", 5,
                 what="editor titled for Crop")
        # Centred in the work area (the whole screen without a window manager).
        info = self.desktop.window_info(editor)
        self.assertLessEqual(abs(info["x"] + info["width"] / 2 - 960), 2)
        self.assertLessEqual(abs(info["y"] + info["height"] / 2 - 540), 2)
        self.assertEqual(g.source.result(), {"action": "copy", "delete": False})
        self.assertTrue(os.path.exists(photo))


if __name__ == "__main__":
    unittest.main()
