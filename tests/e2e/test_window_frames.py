"""The transparent windows under a compositor over a photo wallpaper, on a
machine with every core busy: no opening of the deck wheel shows a pixel of
the one before, whichever way that one was closed, and the result pill of a
job shows no progress card beneath it. The classic look has a file of its
own, so that each stays short."""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import busy_cores, wait_for  # noqa: E402
from test_window_pixels import DRAG_TO, KEYS, SCREEN, TOAST, WHEEL, WindowPicturesCase  # noqa: E402

try:
    from gesture import CLOSE_WAYS, DragSource, WheelGesture, open_wheel  # noqa: E402
except ImportError:  # the drag fixture is not part of this tree yet
    pass

# After the opening, in seconds: when a stale picture was still seen.
SHOT_TIMES = (1.5, 3.0)
# A photo of grain this size, which the AVIF encoder takes more than a second over on a busy machine.
GRAIN = (2400, 1800)


def opening_plans():
    """Per look, (key, way the opening is closed) for each opening. Each key twice first: the second of a
    pair, made after itself, is the picture its key must show. Then walks that take every ordered pair of
    keys: the two looks together close each pair in every way, the classic look going on with the ways
    where the deck look stopped; each pair starts at a way of its own, so that each look has them all."""
    s, c, a = KEYS
    pairs = [(s, c), (c, a), (a, s), (s, a), (a, c), (c, s)]
    walks = {"deck": [s, s, c, c, a, a] + [s, c, a, s, a, c] * 2 + [s],
             "classic": [s, s, a, a, c, c] + [s, a, c, s, c, a] * 2 + [s]}
    used, plans = {}, {}
    for look, keys in walks.items():
        ways = []
        for before, after in zip(keys, keys[1:]):
            n = used.get((before, after), 0) if before != after else None
            if n is not None:
                used[(before, after)] = n + 1
            ways.append("hub" if n is None else CLOSE_WAYS[(n + pairs.index((before, after))) % len(CLOSE_WAYS)])
        plans[look] = list(zip(keys, ways + ["hub"]))
    return plans


class WindowFramesCase(WindowPicturesCase):
    def opening_pictures(self, app, source, key, close_way):
        """One opening with `key` over the photo, closed in `close_way`: the wheel's screen pixels 1.5 s and
        3 s after it opened, and how long after it opened the program put it on screen."""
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
        shown = g._wait(lambda: g._new(lambda t: t.get("shown") == "wheel"), 20, "the wheel shown")
        on_screen = shown[0]["t_us"] / 1e6 - opened  # the trace's clock is time.monotonic's
        self.bare = b"".join(self.wall[3 * ((window["y"] + row) * SCREEN[0] + window["x"]):
                                       3 * ((window["y"] + row) * SCREEN[0] + window["x"] + WHEEL[0])]
                             for row in range(WHEEL[1]))
        g.close(close_way)
        return shots, on_screen

    def assert_no_opening_shows_the_one_before(self, look):
        self.desktop.composite()
        busy_cores(self)
        app = self.start(look)
        source = DragSource(self.desktop, [self.photo])
        self.addCleanup(source.stop)
        plan = opening_plans()[look]
        keys = [key for key, _ in plan]
        shots, on_screen = zip(*[self.opening_pictures(app, source, key, way) for key, way in plan])

        def rgb(picture):
            return bytes(b for j, b in enumerate(picture) if j % 4 != 3)

        # The second of each key's first pair.
        reference = {keys[i]: [rgb(shot) for shot in shots[i]] for i in (5, 3, 1)}
        bare = self.bare  # the same place every opening
        for key, pictures in reference.items():
            self.assertNotEqual(pictures[-1], bare, f"{look}: the {key} wheel made after itself never showed")
        stale, late = [], []
        for i in range(1, len(keys)):
            if keys[i] == keys[i - 1]:
                continue
            for after, seen, same in zip(SHOT_TIMES, map(rgb, shots[i]), reference[keys[i]]):
                # A wheel still concealed shows the bare desktop: nothing of this opening yet, nothing of another.
                came = f"on screen {on_screen[i]:.2f} s after it opened"
                if seen == bare:
                    late.append(f"opening {i} at {after} s ({came})")
                elif seen not in (same, reference[keys[i]][-1]):
                    differ = [j // 3 for j in range(0, len(seen), 3) if seen[j:j + 3] != same[j:j + 3]]
                    where = [(p % WHEEL[0], p // WHEEL[0]) for p in differ[:8]]
                    closed = f"{keys[i - 1]} closed by {plan[i - 1][1]}"
                    stale.append(f"opening {i} ({closed}, then {keys[i]}) at {after} s ({came}): "
                                 f"{len(differ)} pixels, first at {where}")
        self.maxDiff = None
        self.assertEqual(stale, [], f"{look}: openings that show something else than the same opening made after "
                                    f"itself")
        self.assertEqual(late, [], f"{look}: openings still concealed")
        return app

    def assert_the_result_pill_shows_nothing_beneath_it(self, app):
        """A job whose progress card shows for more than a second, then its result pill: where the pill's
        own window is transparent, the screen shows the desktop, 1.5 s and 3 s after the pill came."""
        photo = os.path.join(app.home, "grain.jpg")
        subprocess.run(["convert", "-size", "%dx%d" % GRAIN, "xc:gray", "+noise", "Random", "-quality", "92", photo],
                       check=True)
        before = len(app.events("cv:toast"))
        toasts = lambda: [e["payload"] for e in app.events("cv:toast")[before:]]  # noqa: E731
        gesture, opened = open_wheel(self, app, [photo])
        gesture.move_to_segment(opened["segs"].index("AVIF"))
        self.assertTrue(gesture.release()["dispatched"])
        wait_for(lambda: any(t["pct"] is not None for t in toasts()), 30, interval=0.02, what="the progress toast")
        progress = time.monotonic()
        wait_for(lambda: any(not t["work"] for t in toasts()), 120, interval=0.02, what="the result toast")
        shown = time.monotonic()
        self.assertGreater(shown - progress, 1.0, "the job's progress showed for less than a second")
        window = self.placed("toast")
        own_id = self.desktop.window_ids("toast")[0]
        for after in SHOT_TIMES:
            time.sleep(max(0.0, shown + after - time.monotonic()))
            screen = self.desktop.screen_pixels(window["x"], window["y"], *TOAST)
            own = self.desktop.window_pixels(own_id, *TOAST)
            self.assertLess(time.monotonic() - shown, 3.8, "the result toast went before it was read")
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
            self.assertEqual(len(wrong), 0, f"beside the pill at {after} s, {len(wrong)} pixels show something "
                                            f"else: {wrong[:40]}")
        gesture.wait_parked()
        gesture.cleanup()


class WindowFramesTest(WindowFramesCase):
    def test_with_a_compositor_on_a_busy_machine_no_deck_opening_shows_the_one_before(self):
        app = self.assert_no_opening_shows_the_one_before("deck")
        self.assert_the_result_pill_shows_nothing_beneath_it(app)


if __name__ == "__main__":
    unittest.main()
