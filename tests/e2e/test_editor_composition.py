"""Redact and Add background saved by the program against what the page's
own canvas shows in WebKitGTK.

The page draws its live view with the engine's canvas; the program draws the
saved file from the operation list the page sends. On a picture no larger
than the preview the two work on the same pixels, so every saved pixel must
be the live view's within rounding. The pictures are translucent in parts:
a pixelation or a blur must replace what it covers, never let the hidden
picture show through."""

import base64
import json
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from editor_probe import HELPERS  # noqa: E402
from harness import E2ETestCase, PAGE_PROBE, program_environment  # noqa: E402
from png_fixture import read_png, write_png  # noqa: E402

# Runs inside the editor page as the body of an async function of `config`.
PROBE_SCRIPT = HELPERS + r"""
const { ids } = JSON.parse(config);
const [picture] = ids;
const done = async (cmd) => (await calls()).filter((c) => c.cmd === cmd && c.answered >= 0);
const open = async (tool) => {
  await window.__cv.invoke('probe_show', {});
  await emit('cv:open-tool', { tool, id: picture });
  await until(tool, () => $('controls').children.length > 0);
  await new Promise((resolve) => requestAnimationFrame(() => resolve()));
};
const pointer = (type, x, y) => {
  const canvas = $('cv');
  const r = canvas.getBoundingClientRect();
  const k = r.width / canvas.width;
  canvas.dispatchEvent(new PointerEvent(type, { pointerId: 1, button: 0, bubbles: true,
                                                clientX: r.left + x * k, clientY: r.top + y * k }));
};
const drag = (x0, y0, x1, y1) => {
  pointer('pointerdown', x0, y0);
  for (let i = 1; i <= 4; i++) pointer('pointermove', x0 + ((x1 - x0) * i) / 4, y0 + ((y1 - y0) * i) / 4);
  pointer('pointerup', x1, y1);
};
const shown = () => {
  const canvas = $('cv');
  const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  return { w: canvas.width, h: canvas.height, b64: new Uint8Array(data.buffer).toBase64() };
};
const save = async (cmd) => {
  const before = (await done(cmd)).length;
  $('apply').click();
  await until('the save', async () => (await done(cmd)).length > before, 60000);
  const last = (await calls()).filter((c) => c.cmd === cmd).pop();
  if (!last.ok) {
    await until('the failure text', () => $('info').textContent !== '');
    throw new Error('save failed: ' + $('info').textContent);
  }
};

await until('the page', () => document.readyState === 'complete');
const views = {};

await open('redact');
choose('ed.sec.style', 'Box');
drag(20, 20, 120, 90);
choose('ed.sec.style', 'Pixelate');
slide('ed.sl.block', 12);
drag(150, 30, 290, 140);
choose('ed.sec.style', 'Blur');
slide('ed.sl.strength', 10);
drag(40, 150, 250, 260);
drag(200, 100, 330, 200);  // over the pixelation: the later area wins
pointer('pointerdown', 350, 250);  // a click on the picture drops the selection
pointer('pointerup', 350, 250);
await pause(50);
views.redact = shown();
await save('save_ops');

const backgrounds = [
  ['glass', () => { choose('ed.sec.background', 'Glass'); document.querySelector('.ed-tile[title="Smoke"]').click(); }],
  ['gradient', () => { choose('ed.sec.background', 'Gradient');
                       document.querySelector('.ed-tile[title="Sunset"]').click();
                       choose('ed.sec.canvas', '16:9'); }],
  ['mesh', () => { choose('ed.sec.background', 'Mesh'); document.querySelector('.ed-tile[title="Aurora"]').click();
                   slide('ed.sl.corners', 40); slide('ed.sl.shadow', 100); }],
  ['solid', () => { choose('ed.sec.background', 'Solid');
                    document.querySelector('.ed-swatch[data-color="#2563eb"]').click();
                    slide('ed.sl.padding', 25); choose('ed.sec.canvas', '9:16'); }],
  ['abstract', () => { choose('ed.sec.background', 'Abstract');
                       const tile = document.querySelector('.ed-tile');
                       if (tile) tile.click(); }],
  ['none', () => { choose('ed.sec.background', 'None'); slide('ed.sl.shadow', 60); }],
];
for (const [name, set] of backgrounds) {
  await open('bg');
  // Reset first: the panel keeps its values across openings.
  $('reset').click();
  await until('the abstract backgrounds', () => !document.querySelector('.ed-note') ||
                                                 document.querySelector('.ed-note').textContent !== 'Loading…');
  set();
  await pause(50);
  views[name] = shown();
  await save('save_ops');
}
return views;
"""

SIZE = (360, 280)


def translucent(x, y):
    """Fine detail a redaction must hide, over alpha from clear to opaque."""
    r = (x * 7 + y * 3) % 256
    g = 255 if (x // 3 + y // 3) % 2 else 0
    b = (x * y) % 256
    a = min(255, 40 + (x * 255) // SIZE[0]) if y < 200 else 255
    return r, g, b, a


def rgba_rows(path):
    width, height, colour_type, rows = read_png(path)
    assert colour_type == 6, (path, colour_type)
    return width, height, b"".join(rows)


def differences(page, saved):
    """Pixels whose colour (weighted by alpha, as one sees it) or alpha differ
    by more than the rounding of the engine's 8-bit steps: its blur runs
    through a reduced copy, so a glass fill may come out a few levels apart."""
    width, height, data = page
    out = []
    for i in range(0, width * height * 4, 4):
        p, s = data[i:i + 4], saved[i:i + 4]
        alpha = abs(p[3] - s[3])
        colour = max(abs(p[c] * p[3] - s[c] * s[3]) for c in range(3)) / 255
        if alpha > 4 or colour > 8:
            out.append(((i // 4) % width, (i // 4) // width, tuple(p), tuple(s)))
    return out


@unittest.skipUnless(os.path.exists(PAGE_PROBE), "the page probe is missing")
class EditorCompositionTest(E2ETestCase):
    def test_saved_redactions_and_backgrounds_are_the_live_view(self):
        folder = os.path.join(self.desktop.tmp, "pictures")
        os.makedirs(folder)
        path = write_png(os.path.join(folder, "card.png"), *SIZE, translucent)
        script = os.path.join(self.desktop.tmp, "composition_probe.js")
        with open(script, "w", encoding="utf-8") as f:
            f.write(PROBE_SCRIPT)
        env = program_environment(dict(self.desktop.env, CORVALIND_DATA_DIR=os.path.join(self.desktop.tmp, "data"),
                                       LC_ALL="C"))
        probe = subprocess.run([PAGE_PROBE, "--editor", script, path], env=env, capture_output=True, text=True,
                               timeout=110)
        self.assertEqual(probe.returncode, 0, probe.stderr + probe.stdout)
        views = json.loads(probe.stdout.strip().splitlines()[-1])["editor"]
        self.assertNotIn("error", views, views)
        outputs = {"redact": "card Redacted.png", "glass": "card With Background.png"}
        for n, name in enumerate(["gradient", "mesh", "solid", "abstract", "none"], start=2):
            outputs[name] = f"card With Background ({n}).png"
        for name, output in outputs.items():
            with self.subTest(name):
                view = views[name]
                page = (view["w"], view["h"], base64.b64decode(view["b64"]))
                width, height, saved = rgba_rows(os.path.join(folder, output))
                self.assertEqual((width, height), page[:2])
                wrong = differences(page, saved)
                # The engine's own edge pixels of round corners come from its
                # sub-scanlines, a few tenths of coverage from the true area:
                # the pixels along the arcs, about one in a thousand, may differ.
                self.assertLessEqual(len(wrong), width * height * 4 // 1000, wrong[:20])


if __name__ == "__main__":
    unittest.main()
