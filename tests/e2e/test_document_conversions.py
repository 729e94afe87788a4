"""Documents, tables, subtitles and PDFs converted by a real drop on the
formats wheel: each output lands beside its source and the result toast
names it. One program serves every drag."""

import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import E2ETestCase  # noqa: E402

try:
    from gesture import DRAGSRC, convert_by_drop  # noqa: E402
except ImportError:  # the drag fixture is not part of this tree yet
    DRAGSRC = None


def pdf_text(path):
    return subprocess.run(["pdftotext", path, "-"], capture_output=True, text=True, check=True).stdout


@unittest.skipUnless(DRAGSRC and os.path.exists(DRAGSRC), "the drag-source fixture is not built")
class DocumentConversionTest(E2ETestCase):
    def setUp(self):
        super().setUp()
        self.program = self.app(["--autostart"]).start()

    def source(self, folder, name, content):
        """Writes `content` to `name` in a folder of its own under the home."""
        folder = os.path.join(self.program.home, folder)
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(content)
        return path

    def convert(self, source, target, output):
        """Drops `source` on `target`; checks that exactly `output` appeared
        beside it and that the result toast reports it. Answers its path."""
        toasts = convert_by_drop(self, self.program, source, target)
        result = toasts[-1]
        self.assertFalse(result["work"])
        folder = os.path.dirname(source)
        self.assertEqual(sorted(os.listdir(folder)), sorted([os.path.basename(source), output]))
        self.assertRegex(result["msg"], r"^Saved " + output.replace(".", r"\.") + r" · \d+ KB$")
        self.assertIsInstance(result["id"], int)
        self.assertEqual({t["msg"] for t in toasts if t["work"]}, {f"Converting {os.path.basename(source)} to {target}"})
        return os.path.join(folder, output)

    def test_documents_tables_subtitles_and_pdfs_by_drop(self):
        notes = self.source("notes", "notes.txt", b"Hello from the notes\nA second line\n")
        notes_pdf = self.convert(notes, "PDF", "notes_pdf.pdf")
        with open(notes_pdf, "rb") as f:
            self.assertEqual(f.read(9), b"%PDF-1.7\n")
        self.assertIn("Hello from the notes\nA second line", pdf_text(notes_pdf))

        table = self.source("tables", "data.csv", "fruit,count\npears,3\npêches,5\n".encode())
        table_pdf = self.convert(table, "PDF", "data_pdf.pdf")
        self.assertIn("pears,3\npêches,5", pdf_text(table_pdf))

        subtitles = self.source("subtitles", "a.srt", b"1\r\n00:00:01,000 --> 00:00:02,500\r\nHi there\r\n")
        vtt = self.convert(subtitles, "VTT", "a_vtt.vtt")
        with open(vtt, "rb") as f:
            self.assertEqual(f.read(), b"WEBVTT\n\n00:00:01.000 --> 00:00:02.500\nHi there\n")

        # A PDF of our own text writer, read back through the PDF engine.
        book = os.path.join(self.program.home, "books", "book.pdf")
        os.makedirs(os.path.dirname(book))
        shutil.copyfile(notes_pdf, book)
        text = self.convert(book, "TXT", "book_txt.txt")
        with open(text, encoding="utf-8") as f:
            self.assertIn("Hello from the notes\nA second line", f.read())


if __name__ == "__main__":
    unittest.main()
