"""The tools and conversions that write numbers as text (seconds and factors
on ffmpeg's command line, page sizes in PDFs) write the same files on a
desktop whose locale has a decimal comma as under C. One program per locale
runs the same jobs on copies of the same sources; their outputs are compared
byte for byte (a PDF's identifier and dates aside), and every PDF passes
qpdf --check."""

import os
import re
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import E2ETestCase, wait_for  # noqa: E402
from pdf_fixture import write_pdf  # noqa: E402
from png_fixture import write_png  # noqa: E402

try:
    from gesture import DRAGSRC, convert_by_drop, drop_on_label  # noqa: E402
except ImportError:  # the drag fixture is not part of this tree yet
    DRAGSRC = None

FFMPEG = shutil.which("ffmpeg")
LOCALES = ["C", "fr_FR.UTF-8", "de_DE.UTF-8"]

# (source, wheel label, parameters): each with a fraction, so a decimal comma would show.
TOOLS = [
    ("clip.mp4", "Trim", {"start": 0.5, "end": 1.7}),
    ("clip.mp4", "Split At", {"at": 1.3}),
    ("clip.mp4", "Speed", {"factor": "1.5x"}),
    ("clip.mp4", "Snapshot", {"at": 0.7}),
    ("tone.wav", "Bleep", {"at": 0.5, "dur": 0.75}),
    ("film.mp4", "Compress", {"target_mb": 0.2}),
    ("notes.pdf", "Compress", {"dpi": 100}),
]
# (source, target): image to PDF, text to PDF, PDF to pictures.
CONVERSIONS = [("photo.png", "PDF"), ("notes.txt", "PDF"), ("notes.pdf", "PNG")]

# What changes from one run to the next in a PDF: qpdf's file identifier and the dates.
VOLATILE = re.compile(rb"/ID\s*\[\s*<[0-9A-Fa-f]*>\s*<[0-9A-Fa-f]*>\s*\]|/(?:CreationDate|ModDate)\s*\([^)]*\)")


def steady(data):
    return VOLATILE.sub(lambda m: b"#" * len(m.group(0)), data)


def files_under(folder):
    """Every file below `folder` by its relative path."""
    found = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            found[os.path.relpath(path, folder)] = path
    return found


@unittest.skipUnless(DRAGSRC and os.path.exists(DRAGSRC) and FFMPEG, "the drag-source fixture or ffmpeg is missing")
class NumberOutputsTest(E2ETestCase):
    def make_sources(self, folder):
        os.makedirs(folder)
        run = lambda *args: subprocess.run([FFMPEG, "-v", "error", "-y", *args], check=True)  # noqa: E731
        run("-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-t", "2.4", "-c:v", "libx264", "-pix_fmt",
            "yuv420p", os.path.join(folder, "clip.mp4"))
        run("-f", "lavfi", "-i", "sine=frequency=440:duration=2", os.path.join(folder, "tone.wav"))
        # Lossless, so that a compress to 0.2 MB has room to make it smaller.
        run("-f", "lavfi", "-i", "testsrc2=size=320x240:rate=20", "-t", "2", "-c:v", "libx264", "-qp", "0", "-pix_fmt",
            "yuv420p", os.path.join(folder, "film.mp4"))
        write_png(os.path.join(folder, "photo.png"), 90, 67, lambda x, y: (x * 3 % 256, y * 5 % 256, 90))
        with open(os.path.join(folder, "notes.txt"), "w", encoding="utf-8") as f:
            f.write("Sizes: 1.5 cm, 2,75 cm\nA second line\n")
        # A page 300.5 points wide: its size goes back into the compressed copy.
        write_pdf(os.path.join(folder, "notes.pdf"), "Half a point", b"0 0 300.5 200.25")

    def result_after(self, app, before, what):
        toasts = lambda: [e["payload"] for e in app.events("cv:toast")[before:]]  # noqa: E731
        return wait_for(lambda: next((t for t in toasts() if not t["work"]), None), 60, what=what)

    def run_jobs(self, locale, sources):
        """Every job on a copy of the sources, one folder each, by a program under `locale`; answers the root."""
        app = self.app(["--autostart"], locale=locale).start()
        root = os.path.join(app.home, "work")
        jobs = [(s, label, params) for s, label, params in TOOLS] + [(s, target, None) for s, target in CONVERSIONS]
        for n, (source, label, params) in enumerate(jobs):
            folder = os.path.join(root, f"{n} {label}")
            os.makedirs(folder)
            path = shutil.copy(os.path.join(sources, source), folder)
            with self.subTest(locale=locale, job=label, source=source):
                if params is None:
                    result = convert_by_drop(self, app, path, label, timeout=60)[-1]
                else:
                    before_init, before = len(app.events("cv:tool-init")), len(app.events("cv:toast"))
                    drop_on_label(self, app, [path], "ctrl", label, "tools")
                    wait_for(lambda: len(app.events("cv:tool-init")) > before_init, 15, what="cv:tool-init")
                    self.assertEqual(app.call("tool", "tool_apply", {"params": params}), ("ok", None))
                    result = self.result_after(app, before, f"the {label} result toast")
                self.assertTrue(result["msg"].startswith("Saved "), result["msg"])
        app.stop()
        return root

    def test_every_locale_writes_the_same_files(self):
        sources = os.path.join(self.desktop.tmp, "sources")
        self.make_sources(sources)
        runs = {locale: files_under(self.run_jobs(locale, sources)) for locale in LOCALES}
        reference = runs["C"]
        sources_names = {source for source, *_ in TOOLS + CONVERSIONS}
        written = sorted(n for n in reference if os.path.basename(n) not in sources_names)
        self.assertEqual(written, [
            "0 Trim/clip Trimmed.mp4", "1 Split At/clip Part 1.mp4", "1 Split At/clip Part 2.mp4",
            "2 Speed/clip 1.5x.mp4", "3 Snapshot/clip Snapshot.png", "4 Bleep/tone Bleeped.wav",
            "5 Compress/film Compressed.mp4", "6 Compress/notes Compressed.pdf", "7 PDF/photo_pdf.pdf",
            "8 PDF/notes_pdf.pdf", "9 PNG/notes_png.png",
        ])
        for name, path in reference.items():
            if name.endswith(".pdf"):
                check = subprocess.run(["qpdf", "--check", path], capture_output=True, text=True)
                self.assertEqual(check.returncode, 0, f"{name}: {check.stdout}{check.stderr}")
        for locale in LOCALES[1:]:
            with self.subTest(locale=locale):
                self.assertEqual(sorted(runs[locale]), sorted(reference))
                for name in reference:
                    with open(reference[name], "rb") as a, open(runs[locale][name], "rb") as b:
                        self.assertEqual(steady(b.read()), steady(a.read()), f"{name} under {locale}")


if __name__ == "__main__":
    unittest.main()
