"""The toasts of a real conversion as the user sees them: a WAV dropped on
MP3 shows a progress toast and then the result toast at the bottom centre of
the screen the wheel was used on, and the result hides itself four seconds
later. Xvfb has a single screen here, so "the wheel's monitor" is that one
screen; the choice between monitors is covered by the unit tests."""

import math
import os
import shutil
import struct
import sys
import threading
import time
import unittest
import wave

sys.path.insert(0, os.path.dirname(__file__))
from harness import E2ETestCase, wait_for  # noqa: E402

from gesture import DRAGSRC, open_wheel  # noqa: E402

SCREEN = (1920, 1080)  # the harness's Xvfb screen; no panel, so the work area is all of it
TOAST_SIZE = (480, 80)  # the toast row of the window table
TOAST_MARGIN = 64  # between the window's bottom and the work area's
TOAST_AT = ((SCREEN[0] - TOAST_SIZE[0]) // 2, SCREEN[1] - TOAST_SIZE[1] - TOAST_MARGIN)
# The deck look's card, rgba(255, 255, 255, 0.92), over the compositor's grey root.
CARD_RGB = round(255 * 0.92 + 128 * 0.08)
ENTRANCE = 0.45  # the card's entrance animation lasts 340 ms


def write_tone(path, seconds=0.5, rate=22050):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * 440 * i / rate)))
                               for i in range(int(seconds * rate))))
    return path


def write_held_ffmpeg(path, go):
    """The real ffmpeg, started only once `go` exists (at most 20 s later): the progress toast stays
    on screen until the test has looked at it."""
    real = shutil.which("ffmpeg")
    with open(path, "w") as f:
        f.write(f'#!/bin/sh\ni=0\nwhile [ ! -e "{go}" ] && [ $i -lt 200 ]; do sleep 0.1; i=$((i+1)); done\n'
                f'exec "{real}" "$@"\n')
    os.chmod(path, 0o755)
    return path


@unittest.skipUnless(DRAGSRC and os.path.exists(DRAGSRC), "the drag-source fixture is not built")
@unittest.skipUnless(shutil.which("ffmpeg") and shutil.which("xcompmgr"), "ffmpeg and xcompmgr are needed")
class ToastTest(E2ETestCase):
    def toasts(self, app):
        return [e["payload"] for e in app.events("cv:toast")]

    def assert_window_placed(self, label):
        window = self.desktop.window("toast")
        self.assertTrue(window["mapped"], label)
        self.assertEqual((window["x"], window["y"], window["width"], window["height"]), (*TOAST_AT, *TOAST_SIZE),
                         label)

    def card_pixels(self):
        """Screen points of the card's colour round the toast window (a margin round it: nothing of the
        card may fall out)."""
        x0, y0 = TOAST_AT[0] - 40, TOAST_AT[1] - 40
        w, h = TOAST_SIZE[0] + 80, TOAST_SIZE[1] + 80
        raw = self.desktop.screen_pixels(x0, y0, w, h)
        return [(x0 + i % w, y0 + i // w) for i in range(w * h)
                if all(abs(raw[4 * i + c] - CARD_RGB) <= 6 for c in range(3))]

    def card_box(self):
        """Bounding box, in screen pixels, of the card's colour round the toast window; None when not painted."""
        card = self.card_pixels()
        if len(card) < 4000:
            return None
        xs, ys = [x for x, _ in card], [y for _, y in card]
        return min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1

    def watch_unmap(self, since):
        """Watches the toast window from `since` on, apart from the checks that
        run meanwhile; answers a wait giving the seconds until it unmapped."""
        unmapped = []
        watching = threading.Event()
        watching.set()

        def watch():
            while watching.is_set():
                if not self.desktop.window("toast")["mapped"]:
                    unmapped.append(time.monotonic())
                    return
                time.sleep(0.05)

        watcher = threading.Thread(target=watch, daemon=True)
        watcher.start()

        def wait(timeout):
            watcher.join(timeout)
            watching.clear()
            watcher.join()
            self.assertTrue(unmapped, "the toast never unmapped")
            return unmapped[0] - since

        return wait

    def assert_bottom_centre(self, box, label):
        x, y, w, h = box
        self.assertLessEqual(abs(2 * x + w - SCREEN[0]), 3, f"{label}: card {box} not centred")
        self.assertGreaterEqual(y, TOAST_AT[1], f"{label}: card {box}")
        self.assertLessEqual(y + h, TOAST_AT[1] + TOAST_SIZE[1], f"{label}: card {box}")
        # The card sits in the window's middle, so its own middle is at the window's.
        self.assertLessEqual(abs(2 * y + h - (2 * TOAST_AT[1] + TOAST_SIZE[1])), 3, f"{label}: card {box}")

    def card_pixels_outside(self, left, top, width, height):
        """How many screen pixels of the card's colour lie outside the given part of the toast window."""
        x1, y1 = TOAST_AT[0] + left, TOAST_AT[1] + top
        return sum(1 for x, y in self.card_pixels() if not (x1 <= x < x1 + width and y1 <= y < y1 + height))

    def test_progress_then_result_bottom_centre_and_hidden_after_four_seconds(self):
        self.desktop.composite()
        data = os.path.join(self.desktop.tmp, "data")
        os.makedirs(data)
        with open(os.path.join(data, "settings.json"), "w") as f:
            f.write('{"onboarded":true,"theme":"deck"}')  # no dashboard over the toast's place
        go = os.path.join(self.desktop.tmp, "go")
        ffmpeg = write_held_ffmpeg(os.path.join(self.desktop.tmp, "ffmpeg"), go)
        app = self.app(["--autostart"], data_dir=data, env={"CORVALIND_FFMPEG": ffmpeg}).start()
        folder = os.path.join(app.home, "music")
        os.makedirs(folder)
        tone = write_tone(os.path.join(folder, "tone.wav"))

        gesture, opened = open_wheel(self, app, [tone])
        gesture.move_to_segment(opened["segs"].index("MP3"))
        self.assertTrue(gesture.release()["dispatched"])

        # The progress toast, while ffmpeg is held back.
        wait_for(lambda: self.toasts(app), 10, what="the progress toast")
        wait_for(lambda: "toast" in self.desktop.mapped_labels(), 5, what="the toast window mapped")
        time.sleep(ENTRANCE)
        self.assert_window_placed("progress")
        progress_box = wait_for(self.card_box, 5, what="the progress card painted")
        self.assertTrue(all(t["work"] for t in self.toasts(app)), self.toasts(app))
        self.assert_bottom_centre(progress_box, "progress")
        self.assertLessEqual(abs(progress_box[2] - 420), 2, f"the progress card is 420 wide: {progress_box}")

        # The window's shape narrows to a pill's while the card is on screen, as when the page reports the
        # result's pill before its frame reached the window: nothing of the card stays outside the pill.
        pill = {"x": 140, "y": 20, "w": 200, "h": 40, "r": 20}
        self.assertEqual(app.call("toast", "toast_rect", pill), ("ok", None))
        wait_for(lambda: self.card_pixels_outside(139, 19, 202, 42) == 0, 5,
                 what="the card gone from the screen outside the narrowed shape")

        # The result toast replaces it in the same place, and hides itself.
        open(go, "w").close()
        result = wait_for(lambda: [t for t in self.toasts(app) if not t["work"]], 30, what="the result toast")[0]
        unmapped_after = self.watch_unmap(time.monotonic())
        time.sleep(ENTRANCE)
        self.assert_window_placed("result")
        # The result card is a pill round its text, narrower than the progress card.
        result_box = wait_for(lambda: (lambda b: b if b and b[2] < 400 else None)(self.card_box()), 3,
                              what="the result card painted")
        self.assert_bottom_centre(result_box, "result")
        hidden_after = unmapped_after(8)
        self.assertGreater(hidden_after, 3.5)
        self.assertLess(hidden_after, 5.0)

        # What the page was sent, in order.
        payloads = self.toasts(app)
        self.assertTrue(all(list(p) == ["id", "msg", "pct", "work"] for p in payloads), payloads)
        progress, last = payloads[:-1], payloads[-1]
        self.assertEqual(last, result)
        self.assertTrue(progress, payloads)
        for p in progress:
            self.assertEqual((p["id"], p["msg"], p["work"]), (None, "Converting tone.wav to MP3", True))
            self.assertIsInstance(p["pct"], int)
        percents = [p["pct"] for p in progress]
        self.assertEqual(percents, sorted(percents))
        self.assertEqual(percents[0], 0)
        self.assertRegex(last["msg"], r"^Saved tone_mp3\.mp3 · ")
        self.assertIsInstance(last["id"], int)
        self.assertIsNone(last["pct"])
        self.assertEqual(sorted(os.listdir(folder)), ["tone.wav", "tone_mp3.mp3"])


if __name__ == "__main__":
    unittest.main()
