"""The transparent windows under a compositor over a photo wallpaper, on a
machine with every core busy: no opening of the deck wheel shows a pixel of
the one before, and the result pill of a job shows no progress card beneath
it. The classic look has a file of its own, so that each stays short."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import busy_cores  # noqa: E402
from test_window_pixels import DRAG_TO, KEYS, SCREEN, TOAST, WHEEL, WindowPicturesCase  # noqa: E402

try:
    from gesture import DragSource, WheelGesture, convert_by_drop  # noqa: E402
except ImportError:  # the drag fixture is not part of this tree yet
    pass

# Openings per look, the first three pairs of the same key giving each key's picture.
OPENINGS = 20
# After the opening, in seconds: when a stale picture was still seen.
SHOT_TIMES = (1.5, 3.0)


class WindowFramesCase(WindowPicturesCase):
    def opening_pictures(self, app, source, key):
        """One opening with `key` over the photo: the wheel's screen pixels 1.5 s and 3 s after it opened."""
        g = WheelGesture(self.desktop, app, [self.photo], source=source)
        g.start_drag(DRAG_TO)
        g.tap(key)
        g.wait_open()
        opened = time.monotonic()
        window = self.placed("wheel")
        shots = []
        for after in SHOT_TIMES:
            time.sleep(max(0.0, opened + after - time.monotonic()))
            shots.append(self.desktop.screen_pixels(window["x"], window["y"], *WHEEL))
        # It came: after its page drew, or once the bounded wait ran out (the comparison tells what showed).
        g._wait(lambda: g._new(lambda t: t.get("shown") == "wheel"), 20, "the wheel shown")
        self.bare = b"".join(self.wall[3 * ((window["y"] + row) * SCREEN[0] + window["x"]):
                                       3 * ((window["y"] + row) * SCREEN[0] + window["x"] + WHEEL[0])]
                             for row in range(WHEEL[1]))
        g.move_to(*g.hub())
        self.desktop.run("xdotool", "mouseup", "1")
        g.source.result()
        g.wait_parked()
        return shots

    def assert_no_opening_shows_the_one_before(self, look):
        self.desktop.composite()
        busy_cores(self)
        app = self.start(look)
        source = DragSource(self.desktop, [self.photo])
        self.addCleanup(source.stop)
        # Each key twice first: the second of a pair, made after itself, is the picture its key must show.
        keys = ["shift", "shift", "ctrl", "ctrl", "alt", "alt"]
        keys += [KEYS[i % 3] for i in range(OPENINGS - len(keys))]
        shots = [self.opening_pictures(app, source, key) for key in keys]

        def rgb(picture):
            return bytes(b for j, b in enumerate(picture) if j % 4 != 3)

        reference = {key: [rgb(shot) for shot in shots[2 * i + 1]] for i, key in enumerate(KEYS)}
        bare = self.bare  # the same place every opening
        for key, pictures in reference.items():
            self.assertNotEqual(pictures[-1], bare, f"{look}: the {key} wheel made after itself never showed")
        stale, late = [], []
        for i in range(1, len(keys)):
            if keys[i] == keys[i - 1]:
                continue
            for after, seen, same in zip(SHOT_TIMES, map(rgb, shots[i]), reference[keys[i]]):
                # A wheel still concealed shows the bare desktop: nothing of this opening yet, nothing of another.
                if seen == bare:
                    late.append(f"opening {i} at {after} s")
                elif seen not in (same, reference[keys[i]][-1]):
                    differ = [j // 3 for j in range(0, len(seen), 3) if seen[j:j + 3] != same[j:j + 3]]
                    where = [(p % WHEEL[0], p // WHEEL[0]) for p in differ[:8]]
                    stale.append(f"opening {i} ({keys[i - 1]} then {keys[i]}) at {after} s: "
                                 f"{len(differ)} pixels, first at {where}")
        self.maxDiff = None
        self.assertEqual(stale, [], f"{look}: openings that show something else than the same opening made after "
                                    f"itself")
        self.assertEqual(late, [], f"{look}: openings still concealed")
        return app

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


class WindowFramesTest(WindowFramesCase):
    def test_with_a_compositor_on_a_busy_machine_no_deck_opening_shows_the_one_before(self):
        app = self.assert_no_opening_shows_the_one_before("deck")
        self.assert_the_result_pill_shows_nothing_beneath_it(app)


if __name__ == "__main__":
    unittest.main()
