"""The editor's Redact, Annotate and Add background panels in WebKitGTK.

In the page probe (the real window shell, bridge, dispatcher and canvas), a
script drives the panels and the saved files are read back: pixelation
cells at the full picture's scale, a blur that flattens only its area,
transparent rounded corners, all drawn by the program from the operation
list the page sends; it also times the 12-megapixel saves. In the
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
from editor_probe import HELPERS  # noqa: E402
from editor_timing import magenta_box, pointer_drag  # noqa: E402
from harness import BIN, E2ETestCase, PAGE_PROBE, wait_for  # noqa: E402
from png_fixture import write_png  # noqa: E402

from gesture import DRAGSRC, drop_on_label  # noqa: E402

FFMPEG = shutil.which("ffmpeg")

# Runs inside the editor page as the body of an async function of `config`.
PROBE_SCRIPT = HELPERS + r"""
const { ids } = JSON.parse(config);
const [cells, noisy, corners, photo] = ids;
const saves = async () => (await calls()).filter((c) => c.cmd === 'save_ops' && c.answered >= 0);
const open = async (tool, id) => {
  await window.__cv.invoke('probe_show', {});
  await emit('cv:open-tool', { tool, id });
  // Redact's Apply waits for an area.
  await until(tool, () => $('controls').children.length > 0 && (tool === 'redact' || !$('apply').disabled));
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
// Apply; answers the milliseconds from the click to the answer of the save,
// and the program's part: drawing the operations and writing.
const save = async () => {
  const before = (await saves()).length;
  const start = performance.now();
  $('apply').click();
  await until('the save', async () => (await saves()).length > before, 60000);
  const total = performance.now() - start;
  const all = await calls();
  const last = all.filter((c) => c.cmd === 'save_ops').pop();
  if (!last.ok) {
    await until('the failure text', () => $('info').textContent !== '');
    throw new Error('save failed: ' + $('info').textContent);
  }
  await until('the page reset', () => $('controls').children.length === 0 || $('apply').textContent !== 'Saving…');
  return { total, page: total - (last.answered - last.asked), program: last.answered - last.asked,
           fullFetches: all.filter((c) => c.cmd === 'editor_load_full').length };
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

// The 12-megapixel saves: a box, a blur over all of it, a box again, the Glass background.
const redact = async (style, x0, y0, x1, y1) => {
  await open('redact', photo);
  choose('ed.sec.style', style);
  drag(x0, y0, x1, y1);
  return save();
};
// A pending area over the whole preview is drawn at every pointer move, at
// once: the moves' times with a blur less those with a box are the blur's.
const redrawMs = async (style) => {
  await open('redact', photo);
  choose('ed.sec.style', style);
  const canvas = $('cv');
  const r = canvas.getBoundingClientRect();
  const fire = (type, x, y) => canvas.dispatchEvent(new PointerEvent(type, {
    pointerId: 1, button: 0, bubbles: true, clientX: r.left + x, clientY: r.top + y }));
  fire('pointerdown', 0, 0);
  const times = [];
  for (let i = 0; i < 7; i++) {
    const start = performance.now();
    fire('pointermove', r.width - (i % 2), r.height - (i % 2));
    times.push(performance.now() - start);
  }
  fire('pointerup', 0, 0);
  return times.sort((a, b) => a - b)[3];
};
findings.live = { size: [$('cv').width, $('cv').height] };
findings.live.blur = await redrawMs('Blur');
findings.live.box = await redrawMs('Box');
findings.redact_box = await redact('Box', 100, 100, 500, 400);
findings.redact_blur_all = await redact('Blur', 0, 0, 1600, 1200);
findings.redact_box_again = await redact('Box', 100, 100, 500, 400);
await open('bg', photo);
choose('ed.sec.background', 'Glass');
document.querySelector('.ed-tile[title="Frost"]').click();
findings.bg = await save();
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


@unittest.skipUnless(FFMPEG and os.path.exists(PAGE_PROBE), "ffmpeg or the page probe is missing")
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
        probe = subprocess.run([PAGE_PROBE, "--editor", script, cells, noisy, corners, photo], env=env,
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

        box, blur, bg = page["redact_box_again"], page["redact_blur_all"], page["bg"]
        live = page["live"]
        parts = lambda t: f"page {t['page']:.0f}, program {t['program']:.0f}"  # noqa: E731
        print(f"\neditor panels ({'engine filter' if page['filter'] else 'script blur'}), load "
              f"{os.getloadavg()[0]:.1f}: Apply to saved file for a 12-megapixel Redact {box['total']:.0f} ms "
              f"({parts(box)}), Add background (Glass) {bg['total']:.0f} ms ({parts(bg)}), target 3000 ms each; "
              f"the script blur of a 1600 × 1200 area in the live view {live['blur'] - live['box']:.0f} ms; "
              f"a save with a blur over all 4000 × 3000 {blur['total']:.0f} ms "
              f"against {box['total']:.0f} ms with a box", file=sys.stderr)
        # The figures above are the measurement; these bounds only catch a page that hangs.
        stretch = max(1.0, os.getloadavg()[0] / os.cpu_count())
        for timing in (box, blur, bg):
            self.assertLess(timing["total"], 20000 * stretch, page)
            # The page sends the operations; the full picture never travels.
            self.assertEqual(timing["fullFetches"], 0, page)

def program_without_backgrounds(folder):
    """The program beside a resources folder that holds everything but the backgrounds."""
    os.makedirs(os.path.join(folder, "resources"))
    program = os.path.join(folder, "corvalind")
    try:
        os.link(BIN, program)
    except OSError:
        shutil.copy2(BIN, program)
    built = os.path.join(os.path.dirname(BIN), "resources")
    for name in os.listdir(built):
        if name != "bg":
            os.symlink(os.path.join(built, name), os.path.join(folder, "resources", name))
    return program


def magenta(x, y):
    """A pattern with red and blue full everywhere, found on screen by its colour."""
    return (255, 60 if (x // 10 + y // 10) % 2 else 0, 255)


@unittest.skipUnless(DRAGSRC and os.path.exists(DRAGSRC) and FFMPEG, "the drag-source fixture or ffmpeg is missing")
class EditorPanelsProgramTest(E2ETestCase):
    def editor_calls(self, app, since, cmd):
        return [t for t in app.trace()[since:] if t.get("call") == cmd and t.get("window") == "editor"]

    def editor_id(self):
        return wait_for(lambda: self.desktop.window_ids("editor"), 5, what="the editor window")[0]

    def open_by_drop(self, app, path, segment):
        since = len(app.trace())
        drop_on_label(self, app, [path], "ctrl", segment, "tools")
        wait_for(lambda: self.editor_calls(app, since, "editor_load"), 20, what="the editor's opening")
        return since

    def picture_on_screen(self, size):
        """The screen box the picture's canvas covers, found by its magenta."""
        def find():
            box = magenta_box(self.desktop, self.editor_id())
            # The whole picture, not the part a frame had drawn.
            return box if box and abs(box[2] / box[3] - size[0] / size[1]) < 0.03 else None
        return wait_for(find, 15, interval=0.3, what="the picture on screen")

    def drag_over(self, box, size, start, end):
        """A real pointer drag between two points of the picture (its pixels)."""
        def to_screen(p):
            return round(box[0] + p[0] * box[2] / size[0]), round(box[1] + p[1] * box[3] / size[1])
        pointer_drag(self.desktop, to_screen(start), to_screen(end))

    def save_with_ctrl_s(self, output):
        window_id = self.editor_id()
        self.desktop.run("xdotool", "windowfocus", "--sync", str(window_id), check=False)
        self.desktop.run("xdotool", "key", "--clearmodifiers", "ctrl+s")
        written = lambda: os.path.exists(output) and os.path.getsize(output) > 0  # noqa: E731
        wait_for(written, 30, what=os.path.basename(output))
        # The file is complete once the editor is hidden after the save.
        wait_for(lambda: not self.desktop.window_info(self.editor_id()).get("mapped"), 20, what="the editor hidden")

    def test_drops_drags_and_ctrl_s_save_the_three_panels(self):
        program = program_without_backgrounds(os.path.join(self.desktop.tmp, "program"))
        app = self.app(env={"LC_ALL": "C"}, program=program).start()
        folder = os.path.join(app.home, "pictures")
        os.makedirs(folder)
        size = (400, 300)

        with self.subTest("Redact: a black box where the pointer dragged"):
            path = write_png(os.path.join(folder, "secret.png"), *size, magenta)
            self.open_by_drop(app, path, "Redact")
            box = self.picture_on_screen(size)
            self.drag_over(box, size, (100, 80), (300, 200))
            self.save_with_ctrl_s(os.path.join(folder, "secret Redacted.png"))
            saved = rgba(os.path.join(folder, "secret Redacted.png"))
            source = rgba(path)
            self.assertEqual(saved[:2], size)
            inside = [(x, y) for y in range(90, 191, 10) for x in range(110, 291, 10)]
            self.assertEqual({pixel(saved, x, y) for x, y in inside}, {(0, 0, 0, 255)})
            outside = [(x, y) for y in range(0, 300, 6) for x in range(0, 400, 6)
                       if not (90 <= x <= 310 and 70 <= y <= 210)]
            self.assertEqual([pixel(saved, x, y) for x, y in outside], [pixel(source, x, y) for x, y in outside])

        with self.subTest("Annotate: #ff4d24 along the dragged rectangle"):
            path = write_png(os.path.join(folder, "note.png"), *size, magenta)
            self.open_by_drop(app, path, "Annotate")
            box = self.picture_on_screen(size)
            self.drag_over(box, size, (100, 80), (300, 200))
            self.save_with_ctrl_s(os.path.join(folder, "note Edit.png"))
            saved = rgba(os.path.join(folder, "note Edit.png"))
            # Found on each side: a pixel of the mark's colour within a few pixels of the drag.
            def near(points):
                return any(max(abs(a - b) for a, b in zip(pixel(saved, x, y)[:3], (255, 77, 36))) < 40
                           for x, y in points)
            for t in (130, 200, 270):
                self.assertTrue(near([(t, y) for y in range(76, 88)]), ("top", t))
                self.assertTrue(near([(t, y) for y in range(192, 204)]), ("bottom", t))
            for t in (110, 140, 170):
                self.assertTrue(near([(x, t) for x in range(96, 108)]), ("left", t))
                self.assertTrue(near([(x, t) for x in range(292, 304)]), ("right", t))
            self.assertEqual(pixel(saved, 200, 140), pixel(rgba(path), 200, 140))

        with self.subTest("Add background with none installed: a blurred glass margin"):
            stripes = lambda x, y: (255, 255, 255) if (x // 4) % 2 else (0, 0, 0)  # noqa: E731
            path = write_png(os.path.join(folder, "stripes.png"), *size, stripes)
            since = self.open_by_drop(app, path, "Add BG")
            wait_for(lambda: self.editor_calls(app, 0, "abstract_bgs"), 5, what="abstract_bgs")
            self.assertEqual(self.editor_calls(app, 0, "abstract_bgs")[-1].get("ok"), [])
            time.sleep(1.0)
            self.save_with_ctrl_s(os.path.join(folder, "stripes With Background.png"))
            self.assertEqual(len(self.editor_calls(app, since, "save_ops")), 1)
            saved = rgba(os.path.join(folder, "stripes With Background.png"))
            pad = 30  # 10 % of the shorter side
            self.assertEqual(saved[:2], (size[0] + 2 * pad, size[1] + 2 * pad))
            # Along rows of the margin the picture's 4-px stripes are gone.
            for y in (5, 12):
                row = [pixel(saved, x, y)[0] for x in range(size[0] + 2 * pad)]
                self.assertLess(max(abs(a - b) for a, b in zip(row, row[1:])), 16, f"row {y} is a sharp copy")
            self.assertEqual(pixel(saved, 230, 180)[:3], stripes(200, 150))


if __name__ == "__main__":
    unittest.main()
