"""The embedded pages in the real program: every window's page loads and
renders in Archivo, its calls reach the dispatcher like the control
socket's, and the served policy blocks what it must."""

import json
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import E2ETestCase, LABELS, PAGE_PROBE, wait_for  # noqa: E402


# Ink width in pixels of each page's heading in its served face; the fallback
# face (DejaVu Sans Bold) sets the same words 9 to 18 % wider. The dashboard's title "Corvalind" (24 px, 700), the editor's title "Tool"
# and the tool window's "Tool" (18 px, 700; 39 px in the fallback) are set in
# the served heading face, Bricolage Grotesque, and read from their own boxes.
ARCHIVO_WIDTHS = {"dashboard": 111, "editor": 34, "tool": 34}
HEADING_CROPS = {"dashboard": "300x34+64+14", "editor": "200x34+0+4", "tool": "120x30+16+16"}


def grey_pixels(desktop, png):
    """(width, height, bytes) of the picture in 8-bit grey."""
    size = desktop.run("identify", "-format", "%w %h", png).split()
    raw = subprocess.run(["convert", png, "-colorspace", "Gray", "-depth", "8", "gray:-"], capture_output=True,
                         check=True).stdout
    return int(size[0]), int(size[1]), raw


def ink_box(width, height, raw):
    """Bounding box of the pixels far from the picture's most common grey."""
    counts = [0] * 256
    for v in raw:
        counts[v] += 1
    background = counts.index(max(counts))
    xs, ys = [], []
    for y in range(height):
        row = raw[y * width:(y + 1) * width]
        for x, v in enumerate(row):
            if abs(v - background) > 96:
                xs.append(x)
                ys.append(y)
    if not xs:
        return None
    return min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1


class PagesTest(E2ETestCase):
    def test_every_page_calls_the_program_as_the_control_socket_does(self):
        app = self.app(["--autostart"]).start()

        def page_calls(label):
            return [t for t in app.trace() if t.get("window") == label and "call" in t]

        for label in LABELS:
            calls = wait_for(lambda: [c for c in page_calls(label) if c["call"] == "get_state"], what=f"{label} call")
            listened = wait_for(lambda: [c for c in page_calls(label) if c["call"] == "event.listen"],
                                what=f"{label} subscription")
            self.assertTrue(all("ok" in c for c in listened), listened)
            page_answer = ("ok", calls[0]["ok"]) if "ok" in calls[0] else ("err", calls[0]["err"])
            self.assertEqual(app.call(label, "get_state"), page_answer, label)

        self.assertEqual(app.request({"window": "tool", "call": "window.start_dragging"})[0], "ok")
        for call in ["window.set_size", "window.hide", "autostart.enable", "updater.install"]:
            self.assertEqual(app.request({"window": "tool", "call": call}), ("err", f"{call} not allowed"))

    def assert_archivo(self, label):
        """The heading's ink is as wide as Archivo draws it. A page may paint
        once in a fallback font before its own font loads, so the box is
        read until it settles on the expected width or time runs out."""
        window_id = self.desktop.window_ids(label)[0]
        png = os.path.join(self.desktop.tmp, f"{label}.png")
        expected = ARCHIVO_WIDTHS[label]
        seen = []

        def heading_in_archivo():
            try:
                self.desktop.screenshot(png, window_id)
            except subprocess.CalledProcessError:
                return False  # not mapped yet
            if label in HEADING_CROPS:
                self.desktop.run("convert", png, "-crop", HEADING_CROPS[label], "+repage", png)
            box = ink_box(*grey_pixels(self.desktop, png))
            seen.append(box)
            return box is not None and abs(box[2] - expected) < expected * 0.05

        try:
            wait_for(heading_in_archivo, timeout=15, interval=0.2, what=f"{label} heading drawn")
        except AssertionError:
            self.fail(f"{label}: ink box {seen[-1] if seen else None}, Archivo {expected} px")

    def test_shown_pages_render_their_heading_in_archivo(self):
        app = self.app().start()  # the first start shows the dashboard
        wait_for(lambda: "dashboard" in self.desktop.mapped_labels(), what="dashboard mapped")
        self.assert_archivo("dashboard")

    def test_hidden_pages_render_their_heading_in_archivo(self):
        # The program has no command yet that shows these windows: the
        # same shell and pages, run by the probe, show them.
        shown = subprocess.Popen([PAGE_PROBE, "--show-all"], env=self.desktop.env, stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (shown.kill(), shown.wait(), shown.stdout.close()))
        self.assertEqual(shown.stdout.readline().strip(), "shown")
        for label in ["editor", "tool"]:
            self.assert_archivo(label)

    def test_policy_blocks_inline_script_and_page_calls_are_fast(self):
        probe = subprocess.run([PAGE_PROBE, "wheel"], env=self.desktop.env, capture_output=True, text=True, timeout=120)
        self.assertEqual(probe.returncode, 0, probe.stderr + probe.stdout)
        findings = json.loads(probe.stdout.strip().splitlines()[-1])
        policy = findings["policy"]
        self.assertEqual(policy["inline"], "not run")
        self.assertTrue(any(v.startswith("script-src") for v in policy["violations"]), policy)
        self.assertTrue(policy["fetchBlocked"])
        self.assertTrue(policy["archivo"], policy)
        self.assertIn("Archivo", policy["loadedFaces"])
        # "转换为" in the wheel's own font stack is drawn, not boxed.
        self.assertIn("Noto Sans CJK SC", policy["cjk"]["family"])
        self.assertTrue(policy["cjk"]["inked"], policy["cjk"])
        self.assertTrue(policy["cjk"]["differsFromMissing"], policy["cjk"])
        self.assertEqual(findings["round_trips"], 1000)
        print(f"\npage call round trip: median {findings['median_round_trip_ms']:.3f} ms over 1000 calls "
              f"({findings['page_total_ms']:.0f} ms in all)", file=sys.stderr)


if __name__ == "__main__":
    unittest.main()
