"""Documents, tables, subtitles and PDFs converted by a real drop on the
formats wheel: each output lands beside its source and the result toast
names it. One program serves every drag."""

import os
import shutil
import subprocess
import sys
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(__file__))
from harness import E2ETestCase  # noqa: E402

try:
    from gesture import DRAGSRC, convert_by_drop  # noqa: E402
except ImportError:  # the drag fixture is not part of this tree yet
    DRAGSRC = None


def pdf_text(path):
    return subprocess.run(["pdftotext", path, "-"], capture_output=True, text=True, check=True).stdout


def write_docx(path, paragraphs):
    """A minimal Word document: one plain paragraph per text."""
    w = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
    body = "".join(f"<w:p><w:r><w:t>{p}</w:t></w:r></w:p>" for p in paragraphs)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml",
                   '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                   '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                   '<Override PartName="/word/document.xml" ContentType="application/'
                   'vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>')
        z.writestr("_rels/.rels",
                   '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/'
                   'relationships"><Relationship Id="r1" Type="http://schemas.openxmlformats.org/officeDocument/'
                   '2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>')
        z.writestr("word/document.xml", f'<?xml version="1.0"?><w:document xmlns:w="{w}"><w:body>{body}'
                                        '</w:body></w:document>')
    return path


@unittest.skipUnless(DRAGSRC and os.path.exists(DRAGSRC), "the drag-source fixture is not built")
class DocumentConversionTest(E2ETestCase):
    def setUp(self):
        super().setUp()
        self.program = self.app(["--autostart"]).start()

    def folder(self, name):
        """A folder of its own under the home, so a listing shows what one drop wrote."""
        path = os.path.join(self.program.home, name)
        os.makedirs(path, exist_ok=True)
        return path

    def source(self, folder, name, content):
        path = os.path.join(self.folder(folder), name)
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

        # Text beyond Windows-1252 keeps its characters in embedded fonts.
        table = self.source("tables", "data.csv", "fruit,count\npears,3\npêches,5\nгруши 梨,7\n".encode())
        table_pdf = self.convert(table, "PDF", "data_pdf.pdf")
        self.assertIn("pears,3\npêches,5\nгруши 梨,7", pdf_text(table_pdf))

        subtitles = self.source("subtitles", "a.srt", b"1\r\n00:00:01,000 --> 00:00:02,500\r\nHi there\r\n")
        vtt = self.convert(subtitles, "VTT", "a_vtt.vtt")
        with open(vtt, "rb") as f:
            self.assertEqual(f.read(), b"WEBVTT\n\n00:00:01.000 --> 00:00:02.500\nHi there\n")

        # A PDF of our own text writer, read back through the PDF engine.
        book = os.path.join(self.folder("books"), "book.pdf")
        shutil.copyfile(notes_pdf, book)
        text = self.convert(book, "TXT", "book_txt.txt")
        with open(text, encoding="utf-8") as f:
            self.assertIn("Hello from the notes\nA second line", f.read())

        report = write_docx(os.path.join(self.folder("reports"), "report.docx"), ["Quarterly report", "All is well"])
        epub = self.convert(report, "EPUB", "report_epub.epub")
        with zipfile.ZipFile(epub) as package:
            self.assertEqual(package.namelist()[0], "mimetype")
            self.assertEqual(package.read("mimetype"), b"application/epub+zip")
            chapters = "".join(package.read(n).decode() for n in package.namelist() if n.endswith(".xhtml"))
        self.assertIn("<p>Quarterly report</p>", chapters)
        self.assertIn("<p>All is well</p>", chapters)


if __name__ == "__main__":
    unittest.main()
