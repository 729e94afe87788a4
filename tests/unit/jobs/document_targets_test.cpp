/*
 * Converts small documents of each kind and checks the output name or the exact failure text. The
 * samples are real files in a temporary folder, and convert_text_document picks the converter from
 * the source's extension and the target label. The first test walks a table of pairs, then reads
 * some outputs back, so those checks depend on the loop having run. The second covers name clashes
 * and a round trip between subtitle formats. The last ties the targets offered for a dragged path
 * to those that convert.
 */
#include "lib/jobs/document_targets.hpp"

#include <gtest/gtest.h>

#include "lib/families/family_paths.hpp"
#include "lib/wheel/families.hpp"
#include "text_formats/docx_builder.hpp"

#include "text_formats/text_fixtures.hpp"

namespace corvalind {
namespace {

using testing::slurp;
using testing::TempDir;
using testing::write_bytes;

// Extensions and targets match in any letter case, and the output's extension is lower case:
// notes.TXT to "Docx" gives notes.docx. Failure texts quote the target as it was passed in.
TEST(TextConversion, RoutesByExtensionAndTarget) {
    TempDir dir;
    write_bytes(dir / "notes.TXT", "hello\n");
    write_bytes(dir / "data.csv", "a,b\n");
    write_bytes(dir / "report.pdf", "%PDF-1.7");
    write_bytes(dir / "README", "x");
    // A leading dot does not start an extension, so this name is refused in the same words as
    // README.
    write_bytes(dir / ".srt", "x");
    write_bytes(dir / "movie.srt", "1\n00:00:01,000 --> 00:00:02,000\nHi\n");
    // Without a cue the file counts as damaged. That is reported even for the target SRT, which
    // the sound movie.srt is refused, so subtitles are read before their target is checked.
    write_bytes(dir / "empty.srt", "no cues here\n");
    // The cue itself is well formed, but the WEBVTT header line is absent, which is enough to make
    // the file damaged.
    write_bytes(dir / "bad.vtt", "1\n00:00:01.000 --> 00:00:02.000\nHi\n");
    write_bytes(dir / "page.md", "# Title\n\nSome *text*\n");
    write_bytes(dir / "table.tsv", "a\tb\n");
    write_bytes(dir / "talk.vtt", "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nHi\n");
    write_bytes(dir / "book.epub", "a book");
    ASSERT_TRUE(build_docx_from_text(dir.path(), "letter", "Dear reader", DocxPageBreaks::Off));
    struct Case {
        const char* source;
        const char* target;
        bool ok;
        std::string expected;  // output name, or the failure
    } cases[] = {
        {"notes.TXT", "pdf", true, "notes.pdf"},
        {"notes.TXT", "Docx", true, "notes.docx"},
        {"data.csv", "PDF", true, "data.pdf"},
        {"data.csv", "EPUB", false, "can't convert csv to EPUB"},
        {"report.pdf", "TXT", false, "can't convert .pdf"},
        {"README", "PDF", false, "can't convert ."},
        {".srt", "VTT", false, "can't convert ."},
        {"movie.srt", "SRT", false, "can't convert srt to SRT"},
        {"movie.srt", "docx", false, "can't convert srt to docx"},
        {"empty.srt", "SRT", false, "Couldn't read empty.srt: file is damaged."},
        {"bad.vtt", "SRT", false, "Couldn't read bad.vtt: file is damaged."},
        {"missing.srt", "VTT", false, "Couldn't read missing.srt: No such file or directory (os error 2)"},
        {"movie.srt", "vtt", true, "movie.vtt"},
        {"movie.srt", "TXT", true, "movie.txt"},
        {"talk.vtt", "SRT", true, "talk.srt"},
        {"talk.vtt", "Txt", true, "talk.txt"},
        {"talk.vtt", "VTT", false, "can't convert vtt to VTT"},
        {"page.md", "PDF", true, "page.pdf"},
        {"page.md", "DOCX", true, "page.docx"},
        {"page.md", "MD", false, "can't convert md to MD"},
        {"table.tsv", "pdf", true, "table.pdf"},
        {"letter.docx", "TXT", true, "letter.txt"},
        {"letter.docx", "PDF", true, "letter.pdf"},
        {"letter.docx", "docx", false, "can't convert docx to docx"},
        {"notes.TXT", "EPUB", true, "notes.epub"},
        {"letter.docx", "EPUB", true, "letter.epub"},
        {"book.epub", "txt", false, "Couldn't read book.epub: file is damaged."},
        // The book converter refuses the target, quoted as written, before it opens the file.
        {"book.epub", "pdf", false, "can't convert epub to pdf"},
    };
    // Outputs go into the folder that holds the sources. No pair of stem and output extension
    // converts twice here, so the plain names stay free; a repeated subtitle row would get a name
    // with "(2)".
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " -> " + c.target);
        auto out = convert_text_document(dir / c.source, c.target, dir.path());
        // An ASSERT, because the next line reads either the path or the error depending on which
        // one is there.
        ASSERT_EQ(out.ok(), c.ok) << (out ? out->string() : out.error());
        EXPECT_EQ(out ? out->filename().string() : out.error(), c.expected);
        if (!out) continue;
        EXPECT_EQ(out->parent_path(), dir.path());
        // Each output is a real file of its kind.
        const std::string ext = out->extension().string();
        // An EPUB is a ZIP whose first entry is "mimetype", stored uncompressed. The local header
        // takes 30 bytes, then come the 8 letters of the name and the 20 of the content, so 28
        // bytes from offset 30 read as one string. An extra field or compression would break this.
        const std::string bytes = slurp(*out);
        if (ext == ".pdf")
            EXPECT_TRUE(bytes.starts_with("%PDF-1.7\n"));
        else if (ext == ".docx")
            EXPECT_TRUE(bytes.starts_with("PK\x03\x04"));
        else if (ext == ".epub")
            EXPECT_EQ(bytes.substr(30, 28), "mimetypeapplication/epub+zip");
        else
            EXPECT_FALSE(bytes.empty());
    }
    // Subtitle times change their decimal mark with the format: a comma in SRT, a dot in VTT.
    // Plain text keeps only the spoken lines, without numbers or times.
    EXPECT_EQ(slurp(dir / "talk.srt"), "1\n00:00:01,000 --> 00:00:02,000\nHi\n");
    EXPECT_EQ(slurp(dir / "letter.txt"), "Dear reader");
    EXPECT_EQ(slurp(dir / "movie.vtt"), "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nHi\n");
    EXPECT_EQ(slurp(dir / "movie.txt"), "Hi\n");
}

TEST(TextConversion, SubtitleOutputsTakeFreeNames) {
    TempDir dir;
    // Starts with a UTF-8 byte order mark and uses CRLF line ends; the outputs below have neither.
    write_bytes(dir / "clip.en.srt",
                "\xEF\xBB\xBF"
                "1\r\n00:00:01,000 --> 00:00:02,000\r\nHi\r\n");
    auto first = convert_text_document(dir / "clip.en.srt", "VTT", dir.path());
    auto second = convert_text_document(dir / "clip.en.srt", "VTT", dir.path());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, dir / "clip.en.vtt");
    // Only the last extension is replaced, so "clip.en" is the stem and the number goes after it.
    EXPECT_EQ(*second, dir / "clip.en (2).vtt");
    EXPECT_EQ(slurp(*second), "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nHi\n");
    // The original clip.en.srt still holds the plain name, so the result is read through the
    // returned path.
    auto back = convert_text_document(*first, "SRT", dir.path());
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(slurp(*back), "1\n00:00:01,000 --> 00:00:02,000\nHi\n");
}

// The wheel offers a document exactly the targets the conversion table takes for it, and each one converts.
TEST(TextConversion, TheWheelOffersWhatTheTableConverts) {
    TempDir dir;
    write_bytes(dir / "a.txt", "hello\n");
    write_bytes(dir / "a.md", "# Title\n");
    write_bytes(dir / "a.csv", "a,b\n");
    write_bytes(dir / "a.tsv", "a\tb\n");
    write_bytes(dir / "a.srt", "1\n00:00:01,000 --> 00:00:02,000\nHi\n");
    write_bytes(dir / "a.vtt", "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nHi\n");
    ASSERT_TRUE(build_docx_from_text(dir.path(), "a", "Dear reader", DocxPageBreaks::Off));
    // Supplies a.epub. The loop opens "a." plus each listed extension, so an extension added to
    // those lists needs a sample here too.
    auto book = convert_text_document(dir / "a.txt", "EPUB", dir.path());
    ASSERT_TRUE(book) << book.error();
    for (LabelList family : {LabelList(doc_extensions), LabelList(sheet_extensions), LabelList(sub_extensions)}) {
        for (std::string_view ext : family) {
            SCOPED_TRACE(std::string(ext));
            const std::vector<std::string> offered = classify_dragged_path(dir / ("a." + std::string(ext))).targets;
            EXPECT_FALSE(offered.empty());
            // Compares order as well as content, so reordering either list fails.
            EXPECT_EQ(offered, document_targets_of(ext));
            // A fresh folder per extension keeps outputs away from the samples that later rounds
            // read.
            TempDir out;
            for (const std::string& target : offered) {
                auto converted = convert_text_document(dir / ("a." + std::string(ext)), target, out.path());
                EXPECT_TRUE(converted) << target << ": " << converted.error();
            }
            EXPECT_FALSE(convert_text_document(dir / ("a." + std::string(ext)), "PNG", out.path()));
        }
    }
}

}  // namespace
}  // namespace corvalind
