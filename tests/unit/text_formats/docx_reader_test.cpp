/*
 * Checks the text read out of DOCX packages and the TXT and PDF files made from it. Paragraph
 * markup is wrapped into a whole document, zipped into a temporary folder by a Python script and
 * read back, and the text or the error is compared with a table entry. Damage that zipfile
 * wouldn't write itself is patched into the finished archives. The PDF is judged from outside, by
 * the text pdftotext gets out of it.
 */
#include "text_formats/docx_reader.hpp"

#include <gtest/gtest.h>
#include <chrono>

#include "text_formats/document_conversions.hpp"

#include "text_fixtures.hpp"
#include "text_formats/text_pdf.hpp"

namespace corvalind {
namespace {

using testing::run_python_script;
using testing::slurp;
using testing::TempDir;
using testing::write_bytes;

// Leaves w:document and w:body open, so it has to be paired with k_tail, which closes them in
// reverse order.
constexpr std::string_view k_head =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
constexpr std::string_view k_tail = "</w:body></w:document>";

// Writes a DOCX-like package holding the given document part.
void write_docx(const TempDir& dir, const std::string& name, const std::string& document_xml) {
    // The part travels through a file, not through the script text, so bytes that aren't valid
    // UTF-8 reach the archive unchanged. The next call overwrites it.
    write_bytes(dir / ".document.xml", document_xml);
    run_python_script(dir,
                      "import sys, zipfile\n"
                      "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                      "    z.writestr('[Content_Types].xml', '<Types/>')\n"
                      "    z.write(sys.argv[2], 'word/document.xml')\n",
                      testing::quoted(dir / name) + " " + testing::quoted(dir / ".document.xml"));
}

std::string body(std::string_view inner) { return std::string(k_head) + std::string(inner) + std::string(k_tail); }

// Line ends stand between paragraphs, and empty paragraphs at the end leave no trace: three empty
// ones give an empty string, while an empty one ahead of "a" still gives its line end.
TEST(DocxReader, TextOfRunsTabsBreaksAndParagraphs) {
    struct Case {
        const char* name;
        std::string xml;
        std::string expected;
    } cases[] = {
        {"two runs", body("<w:p><w:r><w:t>Hello</w:t></w:r><w:r><w:t>World</w:t></w:r></w:p>"), "HelloWorld"},
        {"two paragraphs", body("<w:p><w:r><w:t>a</w:t></w:r></w:p><w:p><w:r><w:t>b</w:t></w:r></w:p>"), "a\nb"},
        {"references", body("<w:p><w:r><w:t xml:space=\"preserve\"> A &amp; B &#233; </w:t></w:r></w:p>"),
         " A & B \xC3\xA9 "},
        {"outside w:t",
         body("<w:p><w:r><w:instrText>PAGE</w:instrText><w:delText>gone</w:delText>"
              "<w:t>kept</w:t></w:r></w:p>"),
         "kept"},
        {"empty paragraphs", body("<w:p/><w:p></w:p><w:p><w:r></w:r></w:p>"), ""},
        {"leading empty paragraph", body("<w:p></w:p><w:p><w:r><w:t>a</w:t></w:r></w:p>"), "\na"},
        {"tab, br, cr",
         body("<w:p><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t><w:cr/>"
              "<w:t>d</w:t></w:r></w:p>"),
         "a\tb\nc\nd"},
        {"other prefix",
         "<x:document xmlns:x=\"urn:w\"><x:body><x:p><x:r><x:t>hi</x:t></x:r></x:p></x:body>"
         "</x:document>",
         ""},
        {"undeclared entity", body("<w:p><w:r><w:t>a&nbsp;b</w:t></w:r></w:p>"), "a&nbsp;b"},
        {"billion laughs",
         "<?xml version=\"1.0\"?><!DOCTYPE w:document [<!ENTITY a \"aaaaaaaaaa\">"
         "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
         "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
         "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">"
         "<!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\"><!ENTITY i \"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">"
         "<!ENTITY xxe SYSTEM \"file:///etc/passwd\">]>" +
             body("<w:p><w:r><w:t>&i;</w:t></w:r></w:p><w:p><w:r><w:t>&xxe;</w:t></w:r></w:p>"),
         "&i;\n&xxe;"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_docx(dir, "in.docx", c.xml);
        const auto started = std::chrono::steady_clock::now();
        auto text = read_docx_text(dir / "in.docx");
        // Entity a is ten letters and b to i multiply by ten at each step, so expanding &i; would
        // give 10^9 characters. The reference must come back as written, and quickly; the clock
        // starts after the archive is built.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
        ASSERT_TRUE(text) << text.error();
        EXPECT_EQ(*text, c.expected);
    }
}

TEST(DocxReader, FailuresNameWhatWentWrong) {
    TempDir dir;
    write_docx(dir, "broken.docx", body("<w:p><w:r><w:t>x</w:p>"));
    // 0xE9 announces a three-byte UTF-8 sequence, but '<' follows, so decoding fails.
    write_docx(dir, "latin1.docx", body("<w:p><w:r><w:t>caf\xE9</w:t></w:r></w:p>"));
    write_bytes(dir / "plain.docx", "just some text");
    // zipfile stores without compression by default, so the XML lies in crc.docx as plain bytes
    // and one bit of it can be flipped. For huge.docx the uncompressed size is replaced in the
    // local header (byte 22) and in the central directory (byte 24), so both records make the same
    // claim.
    run_python_script(dir, R"(
import zipfile, struct
with zipfile.ZipFile('nodoc.docx', 'w') as z:
    z.writestr('word/other.xml', '<x/>')
with zipfile.ZipFile('crc.docx', 'w') as z:
    z.writestr('word/document.xml', '<w:document><w:body><w:p/></w:body></w:document>')
data = bytearray(open('crc.docx', 'rb').read())
data[data.index(b'<w:document>') + 3] ^= 0x20  # content no longer matches its CRC
open('crc.docx', 'wb').write(bytes(data))
with zipfile.ZipFile('huge.docx', 'w') as z:
    z.writestr('word/document.xml', '<w:document/>')
data = bytearray(open('huge.docx', 'rb').read())
for sig, at in ((b'PK\x03\x04', 22), (b'PK\x01\x02', 24)):
    i = data.index(sig)
    data[i + at:i + at + 4] = struct.pack('<I', 0x7FFFFFFF)  # claims 2 GiB
open('huge.docx', 'wb').write(bytes(data))
)");
    // The damaged and too-large messages name the file; the other four are the bare text of the
    // step that failed.
    struct Case {
        const char* file;
        const char* expected;
    } cases[] = {
        {"missing.docx", "No such file or directory (os error 2)"},
        {"plain.docx", "Couldn't read plain.docx: file is damaged."},
        {"nodoc.docx", "specified file not found in archive"},
        {"latin1.docx", "stream did not contain valid UTF-8"},
        {"broken.docx", "expected </w:t>, but </w:p> found"},
        {"huge.docx", "Couldn't read huge.docx: it is too large to open."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto text = read_docx_text(dir / c.file);
        ASSERT_FALSE(text);
        EXPECT_EQ(text.error(), c.expected);
    }
    // The flipped bit also turns the start tag into <w:Document>, which no longer matches its end
    // tag. A bare failure could come from that mismatch, so the message has to mention the CRC.
    auto crc = read_docx_text(dir / "crc.docx");
    ASSERT_FALSE(crc);
    EXPECT_NE(crc.error().find("CRC"), std::string::npos) << crc.error();
}

TEST(DocxReader, ConvertsToTextAndPdfBesideTheSource) {
    TempDir dir;
    write_docx(dir, "report.docx",
               body("<w:p><w:r><w:t>First</w:t></w:r></w:p><w:p><w:r><w:t>Second</w:t></w:r>"
                    "</w:p><w:p/>"));
    // Holds white space alone, an empty paragraph and two preserved spaces, which must count as no
    // text.
    write_docx(dir, "empty.docx", body("<w:p/><w:p><w:r><w:t xml:space=\"preserve\">  </w:t></w:r></w:p>"));
    auto txt = convert_docx_to_txt(dir / "report.docx");
    ASSERT_TRUE(txt) << txt.error();
    EXPECT_EQ(*txt, dir / "report.txt");
    EXPECT_EQ(slurp(*txt), "First\nSecond");
    auto pdf = convert_docx_to_pdf(dir / "report.docx", dir.path());
    ASSERT_TRUE(pdf) << pdf.error();
    EXPECT_EQ(*pdf, dir / "report.pdf");
    // pdftotext ends a page with a form feed, so this is one page of two lines.
    EXPECT_EQ(testing::run_capture("pdftotext -layout " + testing::quoted(*pdf) + " -"), "First\nSecond\n\f");

    auto blank = convert_docx_to_pdf(dir / "empty.docx", dir.path());
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error(), "Couldn't convert empty.docx: there's no text in it.");
    // report.txt exists because the TXT conversion above wrote it; here it is an input that isn't
    // a zip archive.
    auto missing_part = convert_docx_to_pdf(dir / "report.txt", dir.path());
    ASSERT_FALSE(missing_part);
    EXPECT_EQ(missing_part.error(), "Couldn't read report.txt: file is damaged.");
}

}  // namespace
}  // namespace corvalind
