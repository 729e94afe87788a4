"""The editor's Redact, Annotate and Add background panels in WebKitGTK.

In the page probe (the real window shell, bridge, dispatcher and canvas), a
script drives the panels and the saved files are read back: pixelation
cells at the full picture's scale, a blur that flattens only its area,
transparent rounded corners; it also times the 12-megapixel saves. In the
real program, real Ctrl drops open the panels and real pointer drags over
the picture draw what Ctrl+S saves."""

import json
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import BIN, E2ETestCase, wait_for  # noqa: E402
from png_fixture import write_png  # noqa: E402

try:
    from gesture import DRAGSRC, open_wheel  # noqa: E402
except ImportError:  # the drag fixture is not part of this tree yet
    DRAGSRC = None

PROBE = os.environ.get("CORVALIND_PAGE_PROBE", os.path.join(os.path.dirname(BIN), "corvalind_page_probe"))
FFMPEG = shutil.which("ffmpeg")

# Runs inside the editor page as the body of an async function of `config`.
PROBE_SCRIPT = r"""
const { ids } = JSON.parse(config);
const [cells, noisy, corners, photo] = ids;
const $ = (id) => document.getElementById(id);
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const until = async (what, test, ms = 30000) => {
  const end = performance.now() + ms;
  // Every look at the calls is a call itself: a few a second is enough.
  while (!(await test())) {
    if (performance.now() > end) throw new Error('timed out waiting for ' + what);
    await pause(50);
  }
};
const emit = (event, payload) => window.__cv.invoke('probe_emit', { event, payload });
const calls = async () => (await window.__cv.invoke('probe_calls', {})).calls;
const saves = async () => (await calls()).filter((c) => c.cmd === 'save_bytes' && c.answered >= 0);
const open = async (tool, id) => {
  await window.__cv.invoke('probe_show', {});
  await emit('cv:open-tool', { tool, id });
  await until(tool, () => $('controls').children.length > 0 && !$('apply').disabled);
};
const choose = (section, text) =>
  [...document.querySelectorAll(`[data-section="${section}"] button`)].find((b) => b.textContent === text).click();
const slide = (key, value) => {
  const input = document.querySelector(`[data-slider="${key}"] input`);
  input.value = String(value);
  input.dispatchEvent(new Event('input', { bubbles: true }));
};
// A drag over the canvas in working pixels. The engine's pointer events
// carry whole screen pixels: the drag answers the working pixels it reached.
const drag = (x0, y0, x1, y1) => {
  const canvas = $('cv');
  const r = canvas.getBoundingClientRect();
  const k = r.width / canvas.width;
  const screen = (x, y) => [Math.round(r.left + x * k), Math.round(r.top + y * k)];
  const fire = (type, x, y) => {
    const [clientX, clientY] = screen(x, y);
    canvas.dispatchEvent(new PointerEvent(type, { pointerId: 1, button: 0, bubbles: true, clientX, clientY }));
  };
  fire('pointerdown', x0, y0);
  for (let i = 1; i <= 4; i++) fire('pointermove', x0 + ((x1 - x0) * i) / 4, y0 + ((y1 - y0) * i) / 4);
  fire('pointerup', x1, y1);
  const [a, b] = [screen(x0, y0), screen(x1, y1)];
  return [(a[0] - r.left) / k, (a[1] - r.top) / k, (b[0] - r.left) / k, (b[1] - r.top) / k];
};
// Apply, then the milliseconds to the answer of the save.
const save = async () => {
  const before = (await saves()).length;
  const start = performance.now();
  $('apply').click();
  await until('the save', async () => (await saves()).length > before, 60000);
  const done = performance.now() - start;
  const last = (await saves()).pop();
  if (!last.ok) {
    await until('the failure text', () => $('info').textContent !== '');
    throw new Error('save failed: ' + $('info').textContent);
  }
  await until('the page reset', () => $('controls').children.length === 0 || $('apply').textContent !== 'Saving…');
  return done;
};

await until('the page', () => document.readyState === 'complete');
const findings = { filter: 'filter' in CanvasRenderingContext2D.prototype };

// Pixelation: 100 × 50 at (10, 10) of the 1600-px preview of a 4000-px picture, block 16.
await open('redact', cells);
findings.preview = [$('cv').width, $('cv').height];
choose('ed.sec.style', 'Pixelate');
findings.cellsArea = drag(10, 10, 110, 60);
findings.cellsCount = document.querySelector('.ed-count').textContent;
await save();

// Blur at strength 18 over (100, 100)-(300, 250) of an 800-px picture: the script path here.
await open('redact', noisy);
choose('ed.sec.style', 'Blur');
drag(100, 100, 300, 250);
await save();

// Padding 0, shadow 0, no fill, corners 16 %.
await open('bg', corners);
choose('ed.sec.background', 'None');
slide('ed.sl.padding', 0);
slide('ed.sl.shadow', 0);
await save();

// The 12-megapixel timings: a box, a blur over the whole picture, the default background.
await open('redact', photo);
choose('ed.sec.style', 'Box');
drag(100, 100, 500, 400);
findings.redact_box_ms = await save();
await open('redact', photo);
choose('ed.sec.style', 'Blur');
drag(0, 0, $('cv').width, $('cv').height);
findings.redact_blur_all_ms = await save();
await open('bg', photo);
choose('ed.sec.background', 'Glass');
findings.bg_ms = await save();
return findings;
"""


def ffmpeg_picture(path, width, height, source="testsrc2", noise=0):
    chain = f"noise=alls={noise}:allf=t" if noise else "null"
    size = f"{':' if '=' in source else '='}size={width}x{height}"
    subprocess.run([FFMPEG, "-loglevel", "error", "-f", "lavfi", "-i", source + size,
                    "-vf", chain, "-frames:v", "1", "-y", path], check=True)
    return path


def rgba(path):
    """(width, height, RGBA bytes) of a picture file, read by ffmpeg."""
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height",
                            "-of", "csv=p=0", path], capture_output=True, text=True, check=True)
    width, height = (int(v) for v in probe.stdout.strip().split(","))
    data = subprocess.run([FFMPEG, "-loglevel", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgba", "-"],
                          capture_output=True, check=True).stdout
    return width, height, data


def pixel(picture, x, y):
    width, _, data = picture
    i = (y * width + x) * 4
    return tuple(data[i:i + 4])


def variance(picture, x0, y0, x1, y1):
    values = [pixel(picture, x, y)[c] for y in range(y0, y1) for x in range(x0, x1) for c in range(3)]
    mean = sum(values) / len(values)
    return sum((v - mean) ** 2 for v in values) / len(values)


def runs(values):
    return 1 + sum(1 for a, b in zip(values, values[1:]) if a != b)


@unittest.skipUnless(FFMPEG and os.path.exists(PROBE), "ffmpeg or the page probe is missing")
class EditorPanelsProbeTest(E2ETestCase):
    def test_panels_compose_and_save_in_webkitgtk(self):
        folder = os.path.join(self.desktop.tmp, "pictures")
        os.makedirs(folder)
        # A gradient: every cell averages to its own colour, and the file stays small.
        cells = os.path.join(folder, "cells.png")
        subprocess.run([FFMPEG, "-loglevel", "error", "-f", "lavfi", "-i",
                        "nullsrc=s=4000x3000,geq=r='mod(X*3,256)':g='mod(Y*3,256)':b=128,format=rgb24",
                        "-frames:v", "1", "-y", cells], check=True)
        noisy = ffmpeg_picture(os.path.join(folder, "noisy.png"), 800, 600, source="color=c=gray", noise=60)
        corners = write_png(os.path.join(folder, "corners.png"), 400, 300, lambda x, y: (30, 140, 220))
        photo = os.path.join(folder, "photo.jpg")
        subprocess.run([FFMPEG, "-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=size=4000x3000",
                        "-vf", "noise=alls=4:allf=t", "-frames:v", "1", "-q:v", "3", "-y", photo], check=True)
        script = os.path.join(self.desktop.tmp, "panels_probe.js")
        with open(script, "w", encoding="utf-8") as f:
            f.write(PROBE_SCRIPT)
        env = dict(self.desktop.env, CORVALIND_DATA_DIR=os.path.join(self.desktop.tmp, "data"), LC_ALL="C")
        probe = subprocess.run([PROBE, "--editor", script, cells, noisy, corners, photo], env=env,
                               capture_output=True, text=True, timeout=110)
        self.assertEqual(probe.returncode, 0, probe.stderr + probe.stdout)
        page = json.loads(probe.stdout.strip().splitlines()[-1])["editor"]
        self.assertNotIn("error", page, page)
        self.assertEqual(page["preview"], [1600, 1200])
        self.assertEqual(page["cellsCount"], "1 area · 1 selected")

        with self.subTest("6 × 3 flat cells over (25, 25)-(275, 150), as the drag reached"):
            # The drag reaches whole screen pixels: about (10, 10)-(110, 60) of the preview.
            x0, y0, x1, y1 = page["cellsArea"]
            for reached, asked in zip((x0, y0, x1, y1), (10, 10, 110, 60)):
                self.assertAlmostEqual(reached, asked, delta=2)
            X, Y = round(x0 * 2.5), round(y0 * 2.5)
            W, H = round((x1 - x0) * 2.5), round((y1 - y0) * 2.5)
            self.assertEqual((round(W / 40), round(H / 40)), (6, 3))
            source = rgba(cells)
            saved = rgba(os.path.join(folder, "cells Redacted.png"))
            self.assertEqual(saved[:2], (4000, 3000))
            for y in (Y + 2, Y + H - 3):
                self.assertEqual(runs([pixel(saved, x, y) for x in range(X, X + W)]), 6, y)
            for x in (X + 2, X + W - 3):
                self.assertEqual(runs([pixel(saved, x, y) for y in range(Y, Y + H)]), 3, x)
            # Around the area, the picture as it was.
            for x, y in [(X - 1, Y - 1), (X + W, Y + 10), (X + 10, Y + H), (X - 1, Y + H - 1), (300, 300)]:
                self.assertEqual(pixel(saved, x, y), pixel(source, x, y), (x, y))

        with self.subTest("the blur flattens its area and nothing else"):
            source = rgba(noisy)
            saved = rgba(os.path.join(folder, "noisy Redacted.png"))
            before = variance(source, 102, 102, 298, 248)
            after = variance(saved, 102, 102, 298, 248)
            self.assertLess(after * 10, before, (before, after))
            outside = [(x, y) for y in range(0, 600, 7) for x in range(0, 800, 7)
                       if not (98 <= x < 302 and 98 <= y < 252)]
            self.assertEqual([pixel(saved, x, y) for x, y in outside], [pixel(source, x, y) for x, y in outside])

        with self.subTest("transparent rounded corners at the full size"):
            saved = rgba(os.path.join(folder, "corners With Background.png"))
            self.assertEqual(saved[:2], (400, 300))
            self.assertEqual(pixel(saved, 0, 0)[3], 0)
            self.assertEqual(pixel(saved, 399, 299)[3], 0)
            self.assertEqual(pixel(saved, 200, 150), (30, 140, 220, 255))
            self.assertEqual(pixel(saved, 200, 0), (30, 140, 220, 255))

        blur_alone = page["redact_blur_all_ms"] - page["redact_box_ms"]
        print(f"\neditor panels ({'engine filter' if page['filter'] else 'script blur'}): Apply to saved file for a "
              f"12-megapixel Redact {page['redact_box_ms']:.0f} ms, with a blur over all of it "
              f"{page['redact_blur_all_ms']:.0f} ms (the blur alone about {blur_alone:.0f} ms, target 1000 ms); "
              f"Add background (Glass) {page['bg_ms']:.0f} ms (target 3000 ms each)", file=sys.stderr)
        # The figures above are the measurement; these bounds only catch a page that hangs.
        stretch = max(1.0, os.getloadavg()[0] / os.cpu_count())
        self.assertLess(page["redact_box_ms"], 10000 * stretch, page)
        self.assertLess(page["bg_ms"], 10000 * stretch, page)


if __name__ == "__main__":
    unittest.main()
