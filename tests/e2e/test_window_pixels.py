"""The transparent windows without a compositor, as the screen shows them:
over a photo wallpaper nothing but what the wheel and the toast paint covers
the desktop, and over a grey root no frame of the classic or deck wheel, the
toast or the tool window shows more black than the settled window does."""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import XTOOL, E2ETestCase, wait_for  # noqa: E402
from png_fixture import write_png as write_png_of  # noqa: E402

try:
    from gesture import DRAGSRC, DragSource, WheelGesture, convert_by_drop, open_wheel  # noqa: E402
except ImportError:  # the drag fixture is not part of this tree yet
    DRAGSRC = None

SCREEN = (1920, 1080)
WHEEL = (420, 470)
HUB = (210, 262)  # in the wheel window
TOAST = (480, 80)
# The tool window, centred: as wide as it is, as high as it may grow.
TOOL_AREA = ((SCREEN[0] - 380) // 2, (SCREEN[1] - 720) // 2, 380, 720)
DRAG_TO = (900, 540)
KEYS = ("shift", "ctrl", "alt")


def write_png(path):
    return write_png_of(path, 40, 30, lambda x, y: (x * 6 % 256, y * 8 % 256, 120))


@unittest.skipUnless(DRAGSRC and os.path.exists(DRAGSRC), "the drag-source fixture is not built")
class WindowPicturesCase(E2ETestCase):
    """Helpers for pictures of our windows over a photo wallpaper."""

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

    def shown(self, app, label, since):
        """Waits until the program has put `label` on screen, after trace line `since`. A window of ours
        comes concealed under a copy of the screen until its page has drawn: until then the screen shows
        that copy (the desktop, and a drag icon above it), not the window, whatever the window holds."""
        wait_for(lambda: any(t.get("shown") == label for t in app.trace()[since:]), 20, what=f"the {label} shown")

    def assert_only_painted_pixels_cover_the_desktop(self, app, label, size, since):
        self.shown(app, label, since)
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


class WindowPixelsTest(WindowPicturesCase):
    def test_without_a_compositor_only_the_painted_parts_cover_the_desktop(self):
        app = self.start("deck")
        g = WheelGesture(self.desktop, app, [self.photo])
        self.addCleanup(g.cleanup)
        opening = len(app.trace())
        g.start_drag((900, 540))
        g.tap("ctrl")
        g.wait_open()
        self.assert_only_painted_pixels_cover_the_desktop(app, "wheel", WHEEL, opening)
        g.move_to(*g.hub())
        g.release()
        g.wait_parked()
        g.cleanup()

        convert_by_drop(self, app, self.photo, "WEBP")
        trace = app.trace()
        result = max(i for i, t in enumerate(trace) if t.get("event") == "cv:toast" and not t["payload"]["work"])
        self.assert_only_painted_pixels_cover_the_desktop(app, "toast", TOAST, result)
    # --- without a compositor, over a grey root ----------------------------
    def grey_root(self):
        grey = os.path.join(self.desktop.tmp, "grey.rgb")
        with open(grey, "wb") as f:
            f.write(bytes([128, 128, 128]) * (SCREEN[0] * SCREEN[1]))
        self.desktop.run(XTOOL, "wallpaper", grey, str(SCREEN[0]), str(SCREEN[1]))

    def watch(self, area, seconds):
        """Reads the screen `area` over and over for `seconds` in the background; answers a function
        that waits for the end and answers the black pixel count of each read."""
        worst = os.path.join(self.desktop.tmp, "worst.rgba")
        self.worst_read = (worst, area[2], area[3])
        watcher = subprocess.Popen([XTOOL, "watch", *map(str, area), str(seconds), worst], env=self.desktop.env,
                                   stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: watcher.poll() is not None or watcher.kill())

        def counts():
            out, _ = watcher.communicate(timeout=seconds + 30)
            self.assertEqual(watcher.returncode, 0)
            return [int(line.split()[1]) for line in out.splitlines()]

        return counts

    def settled_black(self, area):
        return self.watch(area, 0.01)()[-1]

    def black_box(self):
        """Where the black lay in the watch's worst read, as (left, top, right, bottom) within its area:
        a failure in a run nobody watched says which part of the window came unpainted."""
        path, width, height = self.worst_read
        with open(path, "rb") as f:
            pixels = f.read()
        rows, columns = set(), set()
        for i in range(0, min(len(pixels), width * height * 4), 4):
            if pixels[i:i + 3] == b"\0\0\0":
                rows.add(i // 4 // width)
                columns.add(i // 4 % width)
        return (min(columns), min(rows), max(columns), max(rows)) if rows else None

    def assert_no_frame_shows_more_black(self, what, counts, area):
        worst = max(counts, default=0)
        box = self.black_box() if worst else None
        settled = self.settled_black(area)
        self.assertGreater(len(counts), 5, f"{what}: too few reads")
        self.assertLessEqual(worst, settled, f"{what}: a frame showed {worst} black pixels in {box} "
                             f"(read {counts.index(worst) + 1} of {len(counts)}), the settled window {settled}")

    def wheel_frames(self, app, source, key, area):
        g = WheelGesture(self.desktop, app, [self.photo], source=source)
        g.start_drag(DRAG_TO)
        counts = self.watch(area, 2.5)
        g.tap(key)
        g.wait_open()
        seen = counts()
        w = self.placed("wheel")
        self.assertEqual((w["x"], w["y"]), area[:2], "the wheel placed elsewhere than watched")
        self.assert_no_frame_shows_more_black(f"the {key} wheel", seen, area)
        g.move_to(*g.hub())
        self.desktop.run("xdotool", "mouseup", "1")
        g.source.result()
        g.wait_parked()

    def test_without_a_compositor_no_frame_of_either_wheel_shows_black(self):
        self.grey_root()
        # The hub under the pointer: the first opening of each look is watched too.
        area = (DRAG_TO[0] - HUB[0], DRAG_TO[1] - HUB[1], *WHEEL)
        for look in ("classic", "deck"):
            app = self.start(look)
            source = DragSource(self.desktop, [self.photo])
            self.addCleanup(source.stop)
            for key in ("shift",) + KEYS:
                self.wheel_frames(app, source, key, area)
            source.stop()
            app.stop()

    def test_without_a_compositor_no_frame_of_the_tool_window_shows_black(self):
        self.grey_root()
        app = self.start("deck")
        # A form that the window shrinks to.
        gesture, opened = open_wheel(self, app, [self.photo], "ctrl")
        gesture.move_to_segment(opened["segs"].index("Tags"))
        counts = self.watch(TOOL_AREA, 3.0)
        self.assertTrue(gesture.release()["dispatched"])
        wait_for(lambda: self.desktop.window_info(self.desktop.window_ids("tool")[0]).get("mapped"), 10,
                 what="the tool window")
        seen = counts()
        time.sleep(0.5)  # the form's second fit, two frames on
        self.assert_no_frame_shows_more_black("the tool window", seen, TOOL_AREA)

    def test_without_a_compositor_no_frame_of_the_toast_shows_black(self):
        self.grey_root()
        app = self.start("deck")

        # The toast: progress, then the result.
        convert_by_drop(self, app, self.photo, "WEBP")
        t = self.placed("toast")
        toast_area = (t["x"], t["y"], *TOAST)
        wait_for(lambda: not self.desktop.window_info(self.desktop.window_ids("toast")[0]).get("mapped"), 10,
                 what="the toast gone")
        before = len(app.events("cv:toast"))
        gesture, opened = open_wheel(self, app, [self.photo])
        gesture.move_to_segment(opened["segs"].index("WEBP"))
        counts = self.watch(toast_area, 2.5)
        self.assertTrue(gesture.release()["dispatched"])
        wait_for(lambda: any(not e["payload"]["work"] for e in app.events("cv:toast")[before:]), 20,
                 what="the result toast")
        self.assert_no_frame_shows_more_black("the toast", counts(), toast_area)
        gesture.wait_parked()
        gesture.cleanup()


if __name__ == "__main__":
    unittest.main()
