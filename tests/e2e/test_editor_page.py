"""The editor page in WebKitGTK. In the real program, real Ctrl drops open
Crop, Compress, Resize and Adjust on a picture and Ctrl+S saves each; a close
request with no edits hides the window. In the page probe (the real window
shell, bridge and dispatcher), a script reads the page: a damaged picture's
failure text, and the two timings: from cv:open-tool to the editor_load
answer for a 12-megapixel JPEG, and from a quality change to the shown
estimate at the longest edge 1920."""

import json
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import E2ETestCase, PAGE_PROBE, wait_for  # noqa: E402
from png_fixture import write_png  # noqa: E402

from gesture import DRAGSRC, drop_on_label  # noqa: E402

FFMPEG = shutil.which("ffmpeg")

# Runs inside the editor page as the body of an async function of `config`.
PROBE_SCRIPT = r"""
const { ids } = JSON.parse(config);
const [damaged, photo, flat, photoPng, wide] = ids;
const $ = (id) => document.getElementById(id);
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const until = async (what, test, ms = 30000) => {
  const end = performance.now() + ms;
  while (!test()) {
    if (performance.now() > end) throw new Error('timed out waiting for ' + what);
    await pause(2);
  }
};
const emit = (event, payload) => window.__cv.invoke('probe_emit', { event, payload });
const calls = async () => (await window.__cv.invoke('probe_calls', {})).calls;
// Resolves at the next change of the info line after `start` runs.
const infoChange = (start) => new Promise((resolve) => {
  const observer = new MutationObserver(() => { observer.disconnect(); resolve(performance.now()); });
  observer.observe($('info'), { childList: true, characterData: true, subtree: true });
  start();
});

// The page's module has run (and listens) once the document is complete.
await until('the page', () => document.readyState === 'complete');
await emit('cv:open-tool', { tool: 'crop', id: damaged });
await until('the damaged picture\'s text', () => $('info').textContent !== '');
const damagedPage = { info: $('info').textContent, fname: $('fname').textContent,
                      sections: $('controls').children.length };

const opened = await emit('cv:open-tool', { tool: 'compress', id: photo });
await until('the compress panel', () => $('controls').children.length > 0);
const loaded = (await calls()).filter((c) => c.cmd === 'editor_load' && c.asked >= opened.at).pop();
const alphaCalls = (await calls()).filter((c) => c.cmd === 'editor_has_alpha').length;
await until('the first estimate', () => $('info').textContent.includes('→'));

const edges = document.querySelectorAll('[data-section="ed.sec.edge"] button');
const edge = [...edges].find((b) => b.textContent === '1920');
await infoChange(() => edge.click());
const quality = document.querySelector('[data-slider="ed.sl.quality"] input');
const changed = performance.now();
const shown = await infoChange(() => {
  quality.value = '60';
  quality.dispatchEvent(new Event('input', { bubbles: true }));
});
const estimates = (await calls()).filter((c) => c.cmd === 'compress_estimate');
const compressPage = { title: $('title').textContent, fname: $('fname').textContent, info: $('info').textContent };

// Adjust: WebKitGTK draws no SVG filter on the canvas, so the preview's own
// pixels carry the matrix; a saturation of -100 turns (200, 100, 50) grey.
await emit('cv:open-tool', { tool: 'adjust', id: flat });
await until('the adjust panel', () => document.querySelector('[data-slider="ed.sl.sat"] input'));
const pixel = () => Array.from($('cv').getContext('2d').getImageData(4, 4, 1, 1).data);
const before = pixel();
const saturation = document.querySelector('[data-slider="ed.sl.sat"] input');
saturation.value = '-100';
saturation.dispatchEvent(new Event('input', { bubbles: true }));
await until('the adjusted preview', () => pixel()[0] !== before[0]);
const adjusted = pixel();

// A flat Adobe RGB JPEG is shown in its colours, converted into sRGB, and its
// full picture comes converted too instead of as the file's own bytes.
await emit('cv:open-tool', { tool: 'adjust', id: wide });
await until('the wide-gamut preview', () => { const p = pixel(); return p[3] === 255 && p[0] !== adjusted[0]; });
const widePreview = pixel();
const wideFull = (await window.__cv.invoke('editor_load_full', { id: wide })).png;

// The 12-megapixel JPEG's preview, itself a JPEG, and its full picture, the
// file's own bytes, come in the answer; a PNG photo's full picture is too big
// for the message channel: the answer names a token whose raw bytes this
// window fetches once.
const preview = (await window.__cv.invoke('editor_load', { id: photo })).png;
const full = (await window.__cv.invoke('editor_load_full', { id: photo })).png;
const handed = (await window.__cv.invoke('editor_load_full', { id: photoPng })).png;
const fetchStatus = async (token) => {
  const response = await fetch('ipc://localhost/' + token);
  return { status: response.status, head: Array.from(new Uint8Array(await response.arrayBuffer()).slice(0, 4)) };
};
const handoff = { preview: typeof preview === 'string' ? preview.slice(0, 4) : preview,
                  full: typeof full === 'string' ? full.slice(0, 4) : full, as: handed.as,
                  first: await fetchStatus(handed.$ipc), again: await fetchStatus(handed.$ipc),
                  unknown: await fetchStatus('0'.repeat(32)) };
return {
  handoff,
  adjust: { before, after: adjusted, filter: $('cv').style.filter },
  wide: { preview: widePreview, full: typeof wideFull === 'string' ? wideFull.slice(0, 4) : wideFull },
  damaged: damagedPage,
  ...compressPage,
  open_to_load_answer_ms: loaded ? loaded.answered - opened.at : -1,
  alpha_calls: alphaCalls,
  quality_change_to_estimate_ms: shown - changed,
  estimate_calls: estimates.length,
  estimates_ok: estimates.every((c) => c.ok),
};
"""


def write_photo(path, width, height):
    """A noisy test picture, so that JPEG comes out smaller than PNG."""
    subprocess.run([FFMPEG, "-loglevel", "error", "-f", "lavfi", "-i", f"testsrc=size={width}x{height}",
                    "-vf", "noise=alls=30:allf=t", "-frames:v", "1", "-y", path], check=True)
    return path


def image_size(path):
    """(width, height) of a PNG or JPEG file."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] == b"\x89PNG\r\n\x1a\n":
        return int.from_bytes(data[16:20], "big"), int.from_bytes(data[20:24], "big")
    pos = 2
    while pos < len(data):
        marker, length = data[pos + 1], int.from_bytes(data[pos + 2:pos + 4], "big")
        if marker in (0xC0, 0xC1, 0xC2):
            return int.from_bytes(data[pos + 7:pos + 9], "big"), int.from_bytes(data[pos + 5:pos + 7], "big")
        pos += 2 + length
    raise AssertionError(f"{path}: not a PNG or JPEG")


@unittest.skipUnless(DRAGSRC and os.path.exists(DRAGSRC) and FFMPEG, "the drag-source fixture or ffmpeg is missing")
class EditorPageTest(E2ETestCase):
    def editor_calls(self, app, since, cmd):
        return [t for t in app.trace()[since:] if t.get("call") == cmd and t.get("window") == "editor"]

    def open_by_drop(self, app, path, segment):
        """A real Ctrl drop on `segment`; waits for the page's opening calls."""
        since = len(app.trace())
        drop_on_label(self, app, [path], "ctrl", segment, "tools")
        wait_for(lambda: self.editor_calls(app, since, "editor_load"), 20, what="editor_load from the editor page")
        self.assertIn("ok", self.editor_calls(app, since, "editor_load")[-1])
        wait_for(lambda: self.editor_mapped() is True, 10, what="the editor shown")
        return since

    def editor_mapped(self):
        """True or False; None while a search finds no window, as it may while
        other windows come and go."""
        ids = self.desktop.window_ids("editor")
        return any(self.desktop.window_info(i).get("mapped") for i in ids) if ids else None

    def press_in_editor(self, keys):
        # A search may come back empty while other windows come and go.
        window_id = wait_for(lambda: self.desktop.window_ids("editor"), 5, what="the editor window")[0]
        self.desktop.run("xdotool", "windowfocus", "--sync", str(window_id), check=False)
        self.desktop.run("xdotool", "key", "--clearmodifiers", keys)

    def save_with_ctrl_s(self, output, attempts=5):
        """Ctrl+S until the output appears: the panel is built a frame after
        the preview decodes, and nothing in the trace says when. A press while
        the save runs, or after it, is ignored by the page."""
        written = lambda: os.path.exists(output) and os.path.getsize(output) > 0  # noqa: E731
        for _ in range(attempts):
            self.press_in_editor("ctrl+s")
            try:
                return wait_for(written, 4, what=os.path.basename(output))
            except AssertionError:
                continue
        return wait_for(written, 20, what=os.path.basename(output))

    def wait_hidden(self):
        wait_for(lambda: self.editor_mapped() is False, 20, what="the editor hidden")

    def test_ctrl_drops_open_the_panels_and_ctrl_s_saves(self):
        app = self.app(env={"LC_ALL": "C"}).start()
        folder = os.path.join(app.home, "pictures")
        os.makedirs(folder)
        photo = write_photo(os.path.join(folder, "photo.png"), 800, 600)
        expected = {
            "Crop": ("photo Cropped.png", (672, 504)),
            "Compress": ("photo Compressed.jpg", (800, 600)),
            "Resize": ("photo 800x600.png", (800, 600)),
            "Adjust": ("photo Edit.png", (800, 600)),
        }
        for segment, (name, size) in expected.items():
            with self.subTest(segment):
                since = self.open_by_drop(app, photo, segment)
                if segment == "Compress":
                    wait_for(lambda: self.editor_calls(app, since, "compress_estimate"), 20, what="the estimate")
                    # The page shows an estimate only once its debounce has run its course.
                    estimate = self.editor_calls(app, since, "compress_estimate")[-1]["ok"]
                    self.assertTrue(estimate["smaller"], estimate)
                output = os.path.join(folder, name)
                self.save_with_ctrl_s(output)
                self.wait_hidden()
                self.assertEqual(image_size(output), size)
                if segment == "Compress":
                    self.assertEqual(os.path.getsize(output), estimate["size"])
                    self.assertEqual(len(self.editor_calls(app, since, "save_compress")), 1)

        with self.subTest("a close request with no edits"):
            since = self.open_by_drop(app, photo, "Adjust")
            app.close_request("editor")
            wait_for(lambda: self.editor_calls(app, since, "editor_hide"), 10, what="editor_hide")
            self.wait_hidden()
        self.assertEqual(sorted(os.listdir(folder)), sorted(["photo.png", *(n for n, _ in expected.values())]))

    def test_page_reads_in_the_window_shell(self):
        folder = os.path.join(self.desktop.tmp, "pictures")
        os.makedirs(folder)
        damaged = os.path.join(folder, "damaged.png")
        with open(damaged, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + b"\x00" * 64)
        big = os.path.join(folder, "big.jpg")
        subprocess.run([FFMPEG, "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=4000x3000",
                        "-vf", "noise=alls=10:allf=t", "-frames:v", "1", "-q:v", "4", "-y", big], check=True)
        flat = write_png(os.path.join(folder, "flat.png"), 64, 48, lambda x, y: (200, 100, 50))
        photo_png = os.path.join(folder, "photo.png")
        subprocess.run([FFMPEG, "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=4000x3000",
                        "-vf", "noise=alls=30:allf=t", "-frames:v", "1", "-y", photo_png], check=True)
        # Adobe RGB (1998) and sRGB as Ghostscript ships them; ImageMagick's rendering of the one into the
        # other is what the page must show.
        profiles = "/usr/share/color/icc/ghostscript"
        wide = os.path.join(folder, "wide.jpg")
        subprocess.run(["convert", flat, "-quality", "95", "-profile", f"{profiles}/a98.icc", wide], check=True)
        shown = subprocess.run(["convert", wide, "-profile", f"{profiles}/srgb.icc", "-crop", "1x1+4+4", "-depth", "8",
                                "rgb:-"], check=True, capture_output=True).stdout
        script = os.path.join(self.desktop.tmp, "editor_probe.js")
        with open(script, "w", encoding="utf-8") as f:
            f.write(PROBE_SCRIPT)
        env = dict(self.desktop.env, CORVALIND_DATA_DIR=os.path.join(self.desktop.tmp, "data"), LC_ALL="C")
        probe = subprocess.run([PAGE_PROBE, "--editor", script, damaged, big, flat, photo_png, wide], env=env,
                               capture_output=True, text=True, timeout=110)
        self.assertEqual(probe.returncode, 0, probe.stderr + probe.stdout)
        page = json.loads(probe.stdout.strip().splitlines()[-1])["editor"]
        self.assertNotIn("error", page, page)
        self.assertEqual(page["damaged"], {"info": "Couldn't read damaged.png: file is damaged.", "fname": "",
                                           "sections": 0}, page)
        self.assertEqual((page["title"], page["fname"]), ("Compress", "4000 × 3000"))
        self.assertRegex(page["info"], r"^\d+\.\d\d MB → ~\d+ KB JPG · \d+% smaller$")
        self.assertTrue(page["estimates_ok"], page)
        self.assertEqual(page["adjust"], {"before": [200, 100, 50, 255], "after": [118, 118, 118, 255], "filter": ""})
        self.assertEqual(page["wide"]["full"], "iVBO", page["wide"])
        self.assertEqual(page["wide"]["preview"][3], 255)
        for got, want in zip(page["wide"]["preview"], shown):
            self.assertLessEqual(abs(got - want), 3, (page["wide"], list(shown)))
        self.assertGreater(abs(page["wide"]["preview"][0] - 200), 10, "shown unconverted")
        self.assertEqual(page["estimate_calls"], 3)
        self.assertEqual(page["handoff"], {"preview": "/9j/", "full": "/9j/", "as": "base64",
                                           "first": {"status": 200, "head": [0x89, 0x50, 0x4E, 0x47]},
                                           "again": {"status": 404, "head": []},
                                           "unknown": {"status": 404, "head": []}})
        print(f"\neditor: cv:open-tool to the editor_load answer for a 12-megapixel JPEG "
              f"{page['open_to_load_answer_ms']:.0f} ms (target 500 ms); quality change to the shown estimate "
              f"at maxEdge 1920 {page['quality_change_to_estimate_ms']:.0f} ms (target 400 ms)", file=sys.stderr)
        self.assertGreater(page["open_to_load_answer_ms"], 0)
        # The alpha flag comes with the preview: the page asks for nothing more.
        self.assertEqual(page["alpha_calls"], 0, page)
        # The debounce alone is 200 ms; the figures above are the measurement, these bounds only catch a page
        # that hangs or answers before the debounce has run, on a machine that may run more than it has cores for.
        stretch = max(1.0, os.getloadavg()[0] / os.cpu_count())
        self.assertLess(page["open_to_load_answer_ms"], 3000 * stretch, page)
        self.assertGreaterEqual(page["quality_change_to_estimate_ms"], 200, page)
        self.assertLess(page["quality_change_to_estimate_ms"], 1500 * stretch, page)


if __name__ == "__main__":
    unittest.main()
