"""Tools by drop, with Ctrl: the tool window asks for a form tool's parameters
in the program's own page, Escape leaves it without running anything, Return
applies it; Extract, Mute and Normalize run at once. The video and audio tools
run the real ffmpeg. One program serves every case, in order.

Also measures the time from Return in the tool window to the job's progress
toast (printed; the target is under 100 ms)."""

import os
import re
import subprocess
import sys
import time
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(__file__))
from gesture import DRAGSRC, open_wheel  # noqa: E402
from pdf_fixture import write_pdf  # noqa: E402
from png_fixture import write_png as write_png_of  # noqa: E402
from harness import App, Desktop, wait_for  # noqa: E402

CLIP_SECONDS = 2.4


def write_png(path, width, height):
    return write_png_of(path, width, height, lambda x, y: (x * 9 % 256, y * 7 % 256, 120))


def write_clip(path):
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10",
                    "-t", str(CLIP_SECONDS), "-c:v", "libx264", "-pix_fmt", "yuv420p", path], check=True)
    return path


def write_tone(path, seconds=3):
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", f"sine=frequency=440:duration={seconds}",
                    "-ac", "2", path], check=True)
    return path


def window_title(desktop, window_id):
    out = subprocess.run(["xprop", "-id", str(window_id), "_NET_WM_NAME"], env=dict(desktop.env, LC_ALL="C.UTF-8"),
                         capture_output=True, check=False).stdout
    match = re.search(rb'= "(.*)"', out)
    raw = re.sub(rb"\\([0-7]{3})", lambda m: bytes([int(m.group(1), 8)]), match.group(1)) if match else b""
    return raw.decode("utf-8", "replace")


@unittest.skipUnless(DRAGSRC and os.path.exists(DRAGSRC), "the drag-source fixture is not built")
class ToolJobsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop()
        cls.desktop.file_manager()
        cls.application = App(cls.desktop, ["--autostart"]).start()
        cls.folder = os.path.join(cls.application.home, "work")
        os.makedirs(cls.folder)
        (cls.tool_window,) = cls.desktop.window_ids("tool")

    @classmethod
    def tearDownClass(cls):
        cls.application.stop()
        cls.desktop.close()

    def setUp(self):
        self.app = self.application
        self.mark = len(self.app.trace())

    def new(self, predicate):
        return [t for t in self.app.trace()[self.mark:] if predicate(t)]

    def toasts(self):
        return [t["payload"] for t in self.new(lambda t: t.get("event") == "cv:toast")]

    def calls(self, name):
        return self.new(lambda t: t.get("call") == name and t.get("window") == "tool")

    def tool_mapped(self):
        return self.desktop.window_info(self.tool_window).get("mapped")

    def drop_tool(self, files, label):
        """Drags `files`, taps Ctrl and drops on the `label` segment."""
        gesture, opened = open_wheel(self, self.app, files, "ctrl")
        self.assertEqual(opened["mode"], "tools")
        gesture.move_to_segment(opened["segs"].index(label))
        self.assertTrue(gesture.release()["dispatched"])
        gesture.wait_parked()
        return gesture

    def open_form(self, files, label):
        """Drops on a form tool; answers its cv:tool-init payload once the page sized the shown window."""
        self.drop_tool(files, label)
        init = wait_for(lambda: self.new(lambda t: t.get("event") == "cv:tool-init"), 15, what="cv:tool-init")
        wait_for(self.tool_mapped, 10, what="the tool window shown")
        wait_for(lambda: window_title(self.desktop, self.tool_window) == f"Corvalind — {label}", 5,
                 what=f"the tool window titled for {label}")
        wait_for(lambda: self.calls("tool_resize"), 10, what="tool_resize from the page")
        return init[-1]["payload"]

    def press(self, key):
        self.desktop.run("xdotool", "key", "--clearmodifiers", key)

    def test_1_trim_asks_for_the_range_and_escape_runs_nothing(self):
        clip = write_clip(os.path.join(self.folder, "clip.mp4"))
        form = self.open_form([clip], "Trim")
        self.assertEqual(form["name"], "clip.mp4")
        end = next(f for f in form["fields"] if f["key"] == "end")
        self.assertAlmostEqual(end["default"], CLIP_SECONDS, delta=0.15)
        self.assertIn("ok", self.calls("tool_resize")[-1])
        # Fitted to the form: the window is resized on the main thread after the call is answered.
        wait_for(lambda: self.desktop.window_info(self.tool_window)["height"] < 460, 5, what="the window fitted")

        self.press("Escape")
        wait_for(lambda: self.calls("tool_cancel"), 5, what="tool_cancel")
        wait_for(lambda: not self.tool_mapped(), 5, what="the tool window hidden")
        time.sleep(0.5)
        self.assertEqual(self.toasts(), [])
        self.assertEqual(self.calls("tool_apply"), [])
        self.assertEqual(sorted(os.listdir(self.folder)), ["clip.mp4"])

    def test_2_compress_applies_on_return_and_shows_the_result(self):
        paper = write_pdf(os.path.join(self.folder, "paper.pdf"))
        form = self.open_form([paper], "Compress")
        self.assertEqual([f["key"] for f in form["fields"]], ["dpi"])

        # The trace is read from where it stood, as the toast line is written.
        with open(self.app.trace_path, "rb") as trace:
            trace.seek(0, os.SEEK_END)
            pressed = time.monotonic()
            self.press("Return")
            seen = b""
            while b'"cv:toast"' not in seen and time.monotonic() - pressed < 5:
                seen += trace.read()
                time.sleep(0.001)
            latency_ms = (time.monotonic() - pressed) * 1000
        started = time.monotonic()
        self.desktop.run("xdotool", "getmouselocation")
        xdotool_ms = (time.monotonic() - started) * 1000
        print(f"\nReturn in the tool window to the progress toast: {latency_ms:.0f} ms, of which starting xdotool "
              f"takes about {xdotool_ms:.0f} ms", file=sys.stderr)

        result = wait_for(lambda: next((t for t in self.toasts() if not t["work"]), None), 30,
                          what="the result toast")
        self.assertEqual(self.toasts()[0]["msg"], "Compress paper.pdf…")
        self.assertRegex(result["msg"], r"^Saved paper Compressed\.pdf · \d+ KB$")
        self.assertIsInstance(result["id"], int)
        self.assertTrue(os.path.isfile(os.path.join(self.folder, "paper Compressed.pdf")))
        self.assertEqual(self.app.call("toast", "show_in_folder", {"id": result["id"]})[0], "ok")
        wait_for(lambda: not self.tool_mapped(), 5, what="the tool window hidden")

    def test_3_join_asks_for_both_thumbnails(self):
        pictures = [write_png(os.path.join(self.folder, "wide.png"), 80, 20),
                    write_png(os.path.join(self.folder, "tall.png"), 20, 60)]
        form = self.open_form(pictures, "Join")
        self.assertEqual(form["paths"], pictures)
        thumbs = wait_for(lambda: (lambda c: c if len(c) >= 2 else None)(self.calls("tool_thumb")), 10,
                          what="two tool_thumb calls")
        self.assertTrue(all("ok" in t for t in thumbs))
        self.assertEqual(self.app.call("tool", "tool_cancel"), ("ok", None))
        wait_for(lambda: not self.tool_mapped(), 5, what="the tool window hidden")

    def test_4_extract_writes_the_archives_folder(self):
        archive = os.path.join(self.folder, "bundle.zip")
        with zipfile.ZipFile(archive, "w") as z:
            z.writestr("notes.txt", "hello\n")
            z.writestr("deep/more.txt", "more\n")
        self.drop_tool([archive], "Extract")
        result = wait_for(lambda: next((t for t in self.toasts() if not t["work"]), None), 15,
                          what="the result toast")
        self.assertEqual(result["msg"], "Extracted to bundle")
        with open(os.path.join(self.folder, "bundle", "deep", "more.txt"), encoding="utf-8") as f:
            self.assertEqual(f.read(), "more\n")

    def result_toast(self, seconds=60):
        return wait_for(lambda: next((t for t in self.toasts() if not t["work"]), None), seconds,
                        what="the result toast")

    def test_5_mute_writes_beside_the_clip_at_once(self):
        clip = write_clip(os.path.join(self.folder, "take.mp4"))
        self.drop_tool([clip], "Mute")
        result = self.result_toast()
        self.assertRegex(result["msg"], r"^Saved take Muted\.mp4 · \d+ KB$")
        self.assertIsInstance(result["id"], int)
        self.assertTrue(os.path.getsize(os.path.join(self.folder, "take Muted.mp4")) > 0)

    def test_6_trim_applies_through_the_window(self):
        clip = os.path.join(self.folder, "take.mp4")
        self.open_form([clip], "Trim")
        self.press("Return")
        result = self.result_toast()
        self.assertEqual(self.toasts()[0]["msg"], "Trim take.mp4…")
        self.assertRegex(result["msg"], r"^Saved take Trimmed\.mp4 · \d+ KB$")
        self.assertTrue(os.path.getsize(os.path.join(self.folder, "take Trimmed.mp4")) > 0)
        wait_for(lambda: not self.tool_mapped(), 5, what="the tool window hidden")

    def test_7_normalize_goes_on_past_a_broken_recording(self):
        sounds = os.path.join(self.folder, "sounds")
        os.makedirs(sounds)
        first = write_tone(os.path.join(sounds, "a.wav"))
        broken = os.path.join(sounds, "b.wav")
        with open(broken, "wb") as f:
            f.write(b"RIFF but not a recording at all")
        third = write_tone(os.path.join(sounds, "c.wav"))
        self.drop_tool([first, broken, third], "Normalize")
        result = self.result_toast(120)
        self.assertEqual(result["msg"], "Saved 2 files · 1 failed")
        self.assertEqual(sorted(os.listdir(sounds)), ["a Normalized.wav", "a.wav", "b.wav", "c Normalized.wav", "c.wav"])

    def test_8_bleep_applies_through_the_window(self):
        tone = write_tone(os.path.join(self.folder, "voice.wav"))
        self.open_form([tone], "Bleep")
        self.press("Return")
        result = self.result_toast()
        self.assertRegex(result["msg"], r"^Saved voice Bleeped\.wav · \d+ KB$")
        self.assertTrue(os.path.getsize(os.path.join(self.folder, "voice Bleeped.wav")) > 0)


if __name__ == "__main__":
    unittest.main()
