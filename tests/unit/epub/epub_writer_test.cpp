/*
 * Checks the books that convert_to_epub makes from text, Markdown, DOCX and PDF sources, mostly by
 * comparing whole members with templates built here. The identifier and stamp are not known
 * beforehand, so they are matched by pattern in the written package document and then fed into the
 * expected one. Smaller tests call the paragraph, heading, stamp and identifier functions
 * directly. The failure tests compare folder listings, since a conversion that fails must leave no
 * file behind. The PDF tests share a fixture that needs a working engine, and the last one hands
 * finished books to epubcheck if it is installed.
 */
#include "epub/epub_writer.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <csignal>
#include <regex>

#include "archive/archive_fixtures.hpp"
#include "archive/archive_names.hpp"
#include "epub/epub_conversions.hpp"
#include "epub_fixtures.hpp"
#include "pdf_tools/pdf_binding.hpp"
#include "pdf_tools/pdf_fixtures.hpp"
#include "text_formats/docx_builder.hpp"

namespace corvalind {
namespace {

namespace fs = std::filesystem;
using testing::docx_document;
using testing::TempDir;
using testing::write_zip;
using testing::zip_member;

// Ends in a line feed of its own, so the templates continue directly on the next line.
constexpr std::string_view k_declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

// Compared byte for byte with the written member, so line feeds count, the last one too.
const std::string k_container =
    std::string(k_declaration) +
    "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
    "<rootfiles>\n"
    "<rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>\n"
    "</rootfiles>\n"
    "</container>\n";

// Nothing is escaped here. The caller passes the title in its escaped form, such as "Tom &amp;
// Jerry", so that a writer that forgot to escape would not match.
std::string expected_opf(const std::string& escaped_title, int chapters, const std::string& identifier,
                         const std::string& stamp) {
    std::string opf = std::string(k_declaration) +
                      "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" unique-identifier=\"bookid\" "
                      "xml:lang=\"en\">\n"
                      "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
                      "<dc:identifier id=\"bookid\">" +
                      identifier +
                      "</dc:identifier>\n"
                      "<dc:title>" +
                      escaped_title +
                      "</dc:title>\n"
                      "<dc:language>en</dc:language>\n"
                      "<meta property=\"dcterms:modified\">" +
                      stamp +
                      "</meta>\n"
                      "</metadata>\n"
                      "<manifest>\n"
                      "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>\n";
    // Chapters count from 1: three chapters give ch1, ch2 and ch3 after the nav item.
    for (int n = 1; n <= chapters; ++n) {
        const std::string id = "ch" + std::to_string(n);
        opf += "<item id=\"" + id + "\" href=\"" + id + ".xhtml\" media-type=\"application/xhtml+xml\"/>\n";
    }
    opf += "</manifest>\n<spine>\n";
    // The spine repeats the chapter ids in the same order. The nav item is left out of it, so
    // readers do not show it as a page of the book.
    for (int n = 1; n <= chapters; ++n) opf += "<itemref idref=\"ch" + std::to_string(n) + "\"/>\n";
    return opf + "</spine>\n</package>\n";
}

// The chapter titles go in as given too, and they need to be escaped already.
std::string expected_nav(const std::string& escaped_title, const std::vector<std::string>& chapter_titles) {
    std::string nav = std::string(k_declaration) +
                      "<!DOCTYPE html>\n"
                      "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\" "
                      "lang=\"en\" xml:lang=\"en\">\n"
                      "<head><meta charset=\"utf-8\"/><title>" +
                      escaped_title +
                      "</title></head>\n"
                      "<body>\n"
                      "<nav epub:type=\"toc\" id=\"toc\">\n"
                      "<h1>" +
                      escaped_title +
                      "</h1>\n"
                      "<ol>\n";
    // n names the file while the vector counts from 0, so n = 2 links ch2.xhtml with
    // chapter_titles[1].
    for (std::size_t n = 1; n <= chapter_titles.size(); ++n)
        nav += "<li><a href=\"ch" + std::to_string(n) + ".xhtml\">" + chapter_titles[n - 1] + "</a></li>\n";
    return nav + "</ol>\n</nav>\n</body>\n</html>\n";
}

// The body brings its own final line feed and another one follows, so a blank line stands before
// </body>.
std::string expected_chapter(const std::string& escaped_title, const std::string& body) {
    return std::string(k_declaration) +
           "<!DOCTYPE html>\n"
           "<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\" xml:lang=\"en\">\n"
           "<head><meta charset=\"utf-8\"/><title>" +
           escaped_title +
           "</title></head>\n"
           "<body>\n" +
           body + "\n</body>\n</html>\n";
}

// The identifier and stamp of a written book, read from its package document.
std::pair<std::string, std::string> identifier_and_stamp(const fs::path& book) {
    // The match results point into this string, so it has to outlive them. The texts are copied
    // out in the return.
    const std::string opf = zip_member(book, "OEBPS/content.opf");
    std::smatch id, stamp;
    const std::regex id_pattern("<dc:identifier id=\"bookid\">(urn:corvalind:[0-9a-f]+-[0-9a-f]+)</dc:identifier>");
    const std::regex stamp_pattern(
        "<meta property=\"dcterms:modified\">(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ)</meta>");
    // EXPECT is needed because GoogleTest's ASSERT macros return without a value and do not
    // compile in a function that returns one.
    EXPECT_TRUE(std::regex_search(opf, id, id_pattern)) << opf;
    EXPECT_TRUE(std::regex_search(opf, stamp, stamp_pattern)) << opf;
    // A failed search leaves the match empty. The size check then yields "", and the comparison in
    // the caller fails too, without reading a group that is not there.
    return {id.size() > 1 ? id[1].str() : "", stamp.size() > 1 ? stamp[1].str() : ""};
}

// epubcheck's verdict on each book, "" when it passes. The checks run side
// by side; the program is a jar, run through java (quick start-up
// settings) so that no binfmt handler is needed.
std::vector<std::string> epubcheck_failures(const std::vector<fs::path>& books) {
    // Looked up once in the shell and passed to java -jar, so the installed command must be the
    // jar itself.
    std::string command = "checker=\"$(command -v epubcheck)\"; ";
    // A plain wait does not report how the background jobs ended. For this reason a job that fails
    // appends "failed" to its own .check file, and separate files keep the outputs from mixing.
    for (const fs::path& book : books)
        command += "(java -XX:TieredStopAtLevel=1 -XX:+UseSerialGC -jar \"$checker\" -q " + testing::quoted(book) +
                   " > " + testing::quoted(book.string() + ".check") + " 2>&1 || echo failed >> " +
                   testing::quoted(book.string() + ".check") + ") & ";
    // The files are complete only after the wait, so they must not be read earlier.
    testing::run_command(command + "wait");
    std::vector<std::string> verdicts;
    for (const fs::path& book : books) {
        const fs::path check = book.string() + ".check";
        const std::string out = testing::read_file(check);
        // With "failed" in the file the whole output becomes the verdict, so the test log shows
        // what epubcheck objected to.
        verdicts.push_back(out.find("failed") == std::string::npos ? "" : out);
        fs::remove(check);
    }
    return verdicts;
}

TEST(EpubWriter, TextBookHoldsExactlyTheTemplatesWithMimetypeStoredFirst) {
    TempDir dir;
    dir.write("notes.TXT", "a\r\nb\r\n\r\nTom & <Jerry> 'x'\r\n");
    auto book = convert_to_epub(dir / "notes.TXT", dir.path());
    ASSERT_TRUE(book) << book.error();
    EXPECT_EQ(*book, dir / "notes.epub");

    const std::string bytes = testing::read_file(*book);
    // Guards the fixed offsets below: the name starts at 30 and has 8 bytes, so the content runs
    // from 38 to 58.
    ASSERT_GT(bytes.size(), 58u);
    EXPECT_EQ(bytes.substr(0, 4), "PK\x03\x04");
    // In a local header the method is at offset 8 and the length of the extra field at 28. Any
    // extra field would push the media type away from offset 38, where programs look for it. The
    // explicit length 2 is needed because a literal of zero bytes would otherwise make an empty
    // string.
    EXPECT_EQ(bytes.substr(8, 2), std::string("\0\0", 2)) << "stored";
    EXPECT_EQ(bytes.substr(28, 2), std::string("\0\0", 2)) << "no extra field";
    EXPECT_EQ(bytes.substr(30, 8), "mimetype");
    EXPECT_EQ(bytes.substr(38, 20), "application/epub+zip");

    const auto [identifier, stamp] = identifier_and_stamp(*book);
    // The part after the dash depends on the title alone. It is taken from an identifier made with
    // 0, by cutting off "urn:corvalind:0-", and must end the real identifier.
    EXPECT_TRUE(identifier.ends_with("-" + epub_identifier(0, "notes").substr(std::string("urn:corvalind:0-").size())))
        << identifier;
    EXPECT_EQ(zip_member(*book, "META-INF/container.xml"), k_container);
    // Also pins the expected text, so that changing the writer and this template together still
    // gets noticed.
    EXPECT_EQ(k_container.size(), 244u);
    EXPECT_EQ(zip_member(*book, "OEBPS/content.opf"), expected_opf("notes", 1, identifier, stamp));
    EXPECT_EQ(zip_member(*book, "OEBPS/nav.xhtml"), expected_nav("notes", {"notes"}));
    // CR LF pairs act as single line ends. Single quotes stay as they are, while & and the angle
    // brackets are escaped.
    EXPECT_EQ(zip_member(*book, "OEBPS/ch1.xhtml"),
              expected_chapter("notes", "<p>a<br/>b</p>\n<p>Tom &amp; &lt;Jerry&gt; 'x'</p>\n"));

    // Order, storage, dates and modes as an outside reader sees them.
    dir.write("list.py", R"(
import sys, zipfile
for i in zipfile.ZipFile(sys.argv[1]).infolist():
    print(i.filename, i.compress_type, i.date_time, oct(i.external_attr >> 16), len(i.extra))
print(zipfile.ZipFile(sys.argv[1]).comment)
)");
    // Method 0 is stored and 8 is deflated. The upper 16 bits of the external attributes hold the
    // Unix mode, here a regular file with 0644. The fixed 1980 date is the earliest that ZIP can
    // express.
    const auto listing =
        testing::run_command("python3 " + testing::quoted(dir / "list.py") + " " + testing::quoted(*book));
    // Has to go before the folder is listed at the end of the test, where it would count as an
    // extra file.
    fs::remove(dir / "list.py");
    EXPECT_EQ(listing.out,
              "mimetype 0 (1980, 1, 1, 0, 0, 0) 0o100644 0\n"
              "META-INF/container.xml 8 (1980, 1, 1, 0, 0, 0) 0o100644 0\n"
              "OEBPS/content.opf 8 (1980, 1, 1, 0, 0, 0) 0o100644 0\n"
              "OEBPS/nav.xhtml 8 (1980, 1, 1, 0, 0, 0) 0o100644 0\n"
              "OEBPS/ch1.xhtml 8 (1980, 1, 1, 0, 0, 0) 0o100644 0\n"
              "b''\n");

    // A second run must not overwrite the first book. It takes the next free name.
    auto second = convert_to_epub(dir / "notes.TXT", dir.path());
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(*second, dir / "notes (2).epub");
    EXPECT_EQ(testing::names_in(dir.path()), (std::vector<std::string>{"notes (2).epub", "notes.TXT", "notes.epub"}));
}

// Blocks are cut at pairs of line feeds, then lines are trimmed at the end only. "a\n\n\nb" leaves
// "\nb" as the second block, and its empty first line adds no break. A no-break space counts as
// trailing white space, while leading spaces survive. Input of nothing but white space gives an
// empty body.
TEST(EpubWriter, TextParagraphs) {
    const struct {
        const char* text;
        const char* body;
    } cases[] = {
        {"a\nb\n\nc", "<p>a<br/>b</p>\n<p>c</p>\n"},
        {"a\n   \nb", "<p>a<br/>b</p>\n"},  // a blank line inside a block leaves no break
        {"a\n\n\nb", "<p>a</p>\n<p>b</p>\n"},  // the third LF starts the next block
        {"  lead  \t\nx\xC2\xA0", "<p>  lead<br/>x</p>\n"},  // trailing White_Space only
        {"\"q\" & <t>", "<p>&quot;q&quot; &amp; &lt;t&gt;</p>\n"},
        {"bell\x07 kept", "<p>bell kept</p>\n"},  // characters XML cannot hold are dropped
        {" \n\n \n", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(text_to_xhtml_paragraphs(c.text), c.body) << c.text;
}

// A heading needs one to six # signs and then a space: "#Title", a lone "#", "#" with a tab and
// seven signs stay paragraph text. Four signs give h3, the deepest level written. A heading ends
// the paragraph before it without a blank line. Other Markdown, such as emphasis, links, quotes
// and lists, is kept as plain characters.
TEST(EpubWriter, MarkdownHeadingsAndParagraphs) {
    const struct {
        const char* markdown;
        const char* body;
    } cases[] = {
        {"# Title", "<h1>Title</h1>\n"},
        {"#Title\n#", "<p>#Title<br/>#</p>\n"},
        {"#### Four\n####### Seven", "<h3>Four</h3>\n<p>####### Seven</p>\n"},
        {"  ## Two  ", "<h2>Two</h2>\n"},
        {"#\tTab", "<p>#\tTab</p>\n"},
        {"  indented\nline", "<p>  indented<br/>line</p>\n"},
        {"one\ntwo\n\n# H\nthree\n", "<p>one<br/>two</p>\n<h1>H</h1>\n<p>three</p>\n"},
        {"para\n## Next *em* [l](u)", "<p>para</p>\n<h2>Next *em* [l](u)</h2>\n"},
        {"> quote & more\n- item", "<p>&gt; quote &amp; more<br/>- item</p>\n"},
        {"\n\n  \n", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(markdown_to_xhtml(c.markdown), c.body) << c.markdown;
}

// Times before 1970 are held at the epoch, so -5 gives the same stamp as 0. 951825599 falls on 29
// February 2000, which checks the leap day of a century year.
TEST(EpubWriter, StampAndIdentifier) {
    EXPECT_EQ(epub_modification_stamp(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(epub_modification_stamp(-5), "1970-01-01T00:00:00Z");
    EXPECT_EQ(epub_modification_stamp(951825599), "2000-02-29T11:59:59Z");
    EXPECT_EQ(epub_modification_stamp(1797379200), "2026-12-16T00:00:00Z");
    // The number is written in hex without padding, so 1 gives just "1-". An empty title still
    // gets its 16 digits.
    EXPECT_EQ(epub_identifier(0x6942ab00, "abc"), "urn:corvalind:6942ab00-e71fa2190541574b");
    EXPECT_EQ(epub_identifier(1, ""), "urn:corvalind:1-cbf29ce484222325");
}

// The spaces before A and the tab after B are trimmed, but the tab between x and y stays. Field
// instructions such as PAGE are not text. Paragraphs with white space or nothing in them
// disappear, while two breaks in a row inside a paragraph are both kept.
TEST(EpubWriter, DocxParagraphsAreTrimmedAndEmptyOnesDropped) {
    TempDir dir;
    write_zip(dir / "letter.docx",
              {{"word/document.xml",
                docx_document(
                    "<w:p><w:r><w:t xml:space=\"preserve\">  A</w:t><w:br/><w:t>B\t</w:t></w:r></w:p><w:p><w:r><w:t "
                    "xml:space=\"preserve\">   "
                    "</w:t></w:r></w:p><w:p/><w:p><w:r><w:instrText>PAGE</w:instrText><w:t>x</w:t><w:tab/><w:t>y &amp; "
                    "&nbsp;</w:t></w:r></w:p><w:p><w:r><w:t>one</w:t><w:br/><w:br/><w:t>two</w:t></w:r></w:p>")}});
    auto book = convert_to_epub(dir / "letter.docx", dir.path());
    ASSERT_TRUE(book) << book.error();
    // &nbsp; is unknown to XML, so that text node is kept as written, &amp; included. Escaping it
    // for the book then gives "&amp;amp; &amp;nbsp;".
    EXPECT_EQ(
        zip_member(*book, "OEBPS/ch1.xhtml"),
        expected_chapter("letter", "<p>A<br/>B</p>\n<p>x\ty &amp;amp; &amp;nbsp;</p>\n<p>one<br/><br/>two</p>\n"));
}

// a.rtf and README are not created on purpose: the extension is judged before the file is touched,
// otherwise they would report a missing file. README has no extension, so its message names just
// the dot.
TEST(EpubWriter, FailuresLeaveNothingBehind) {
    TempDir dir;
    dir.write("blank.txt", "   \n\n \r\n");
    dir.write("blank.md", "\n   \n");
    dir.write("latin1.txt", "caf\xE9");
    dir.write("plain.docx", "not a zip");
    write_zip(dir / "empty.docx", {{"word/document.xml", docx_document("<w:p/><w:p><w:r><w:t> </w:t></w:r></w:p>")}});
    write_zip(dir / "nodoc.docx", {{"word/other.xml", "<x/>"}});
    // The run and text elements are still open when </w:p> arrives. For this error the parser's
    // own explanation is added in brackets.
    write_zip(dir / "broken.docx", {{"word/document.xml", docx_document("<w:p><w:r><w:t>x</w:p>")}});
    write_zip(dir / "huge.docx", {{"word/document.xml", docx_document("<w:p/>")}});
    // Patches the finished ZIP so that the document claims 2,147,483,647 bytes. The claim is
    // enough for the refusal, without needing a large file.
    testing::claim_zip_member_size(dir / "huge.docx", "word/document.xml", 0x7FFFFFFF);
    const struct {
        const char* file;
        const char* expected;
    } cases[] = {
        {"a.rtf", "can't convert .rtf to EPUB"},
        {"README", "can't convert . to EPUB"},
        {"blank.txt", "Couldn't convert blank.txt: there's no text in it."},
        {"blank.md", "Couldn't convert blank.md: there's no text in it."},
        {"latin1.txt", "Couldn't read latin1.txt: file is damaged."},
        {"missing.txt", "Couldn't read missing.txt: No such file or directory (os error 2)"},
        {"missing.docx", "Couldn't read missing.docx: No such file or directory (os error 2)"},
        {"plain.docx", "Couldn't read plain.docx: file is damaged."},
        {"nodoc.docx", "Couldn't read nodoc.docx: file is damaged."},
        {"empty.docx", "Couldn't convert empty.docx: there's no text in it."},
        {"broken.docx", "Couldn't read broken.docx: file is damaged. (expected </w:t>, but </w:p> found)"},
        {"huge.docx", "Couldn't read huge.docx: it is too large to open."},
    };
    // Taken after the inputs are in place, so a difference at the end can come only from the
    // conversions.
    const auto before = testing::names_in(dir.path());
    for (const auto& c : cases) {
        auto book = convert_to_epub(dir / c.file, dir.path());
        ASSERT_FALSE(book) << c.file;
        EXPECT_EQ(book.error(), c.expected);
    }
    // Checked once after the whole table: neither a partial book nor a reserved name may remain
    // from any of the cases.
    EXPECT_EQ(testing::names_in(dir.path()), before);
}

TEST(EpubWriter, AWriteFailureRemovesThePartialAndTheReservedName) {
    TempDir dir;
    std::string text;
    // The numbers differ from line to line so that the text still takes more than 4096 bytes once
    // deflated. With repeated lines the book could fit under the limit and the write would
    // succeed.
    for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i * 7919) + "\n\n";
    dir.write("long.txt", text);
    // Files may grow no further than the source: the book's write fails midway.
    rlimit saved{};
    // Kept so that the old limit can be put back. The limit applies to the whole process and would
    // break later tests that write files.
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process. When it is ignored, the write fails with EFBIG
    // instead, and the writer gets to handle the error.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Lowers the soft limit and leaves the hard one alone, because an ordinary user may raise the
    // soft limit again up to the hard one. The source is already written, and reading it is not
    // limited.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto book = convert_to_epub(dir / "long.txt", dir.path());
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Limit and handler are both restored before the result is checked, as a failing ASSERT would
    // leave the test at once.
    std::signal(SIGXFSZ, previous);
    ASSERT_FALSE(book);
    EXPECT_NE(book.error().find("File too large"), std::string::npos) << book.error();
    // Only the source is left, so both the partly written file and the name held for the book were
    // removed.
    EXPECT_EQ(testing::names_in(dir.path()), std::vector<std::string>{"long.txt"});
}

// The title comes from the file name, not from the first heading: the chapter is titled "Tom &amp;
// Jerry" though its heading reads "Cat &amp; mouse".
TEST(EpubWriter, TitleIsEscapedInsideAndRawInTheFileName) {
    TempDir dir;
    dir.write("Tom & Jerry.md", "# Cat & mouse\n");
    auto book = convert_to_epub(dir / "Tom & Jerry.md", dir.path());
    ASSERT_TRUE(book) << book.error();
    EXPECT_EQ(*book, dir / "Tom & Jerry.epub");
    const auto [identifier, stamp] = identifier_and_stamp(*book);
    EXPECT_EQ(zip_member(*book, "OEBPS/content.opf"), expected_opf("Tom &amp; Jerry", 1, identifier, stamp));
    EXPECT_EQ(zip_member(*book, "OEBPS/ch1.xhtml"), expected_chapter("Tom &amp; Jerry", "<h1>Cat &amp; mouse</h1>\n"));
}

class EpubFromPdf : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before the load state is asked for, so that the check below is about the built
        // engine.
        testing::use_built_pdf_engine();
        // A fatal failure in SetUp keeps the test body from running, so a missing engine shows up
        // as this one message.
        ASSERT_TRUE(pdfium_load_state().ready) << pdfium_load_state().failure;
    }
    // GoogleTest makes a new fixture object for each test, so the tests do not see each other's
    // files.
    TempDir dir;
};

// Page titles become both the chapter titles and the entries in the navigation list.
TEST_F(EpubFromPdf, OneChapterPerPageEmptyPagesIncluded) {
    testing::write_fixture_pdf(dir / "deck.pdf", {{"First & one\nline two"}, {""}, {"Third"}});
    auto book = convert_to_epub(dir / "deck.pdf", dir.path());
    ASSERT_TRUE(book) << book.error();
    EXPECT_EQ(*book, dir / "deck.epub");
    const auto [identifier, stamp] = identifier_and_stamp(*book);
    EXPECT_EQ(zip_member(*book, "OEBPS/content.opf"), expected_opf("deck", 3, identifier, stamp));
    EXPECT_EQ(zip_member(*book, "OEBPS/nav.xhtml"), expected_nav("deck", {"Page 1", "Page 2", "Page 3"}));
    EXPECT_EQ(zip_member(*book, "OEBPS/ch1.xhtml"),
              expected_chapter("Page 1", "<p>First &amp; one<br/>line two</p>\n"));
    // An empty page still gets a chapter with a no-break space in it, so chapter numbers keep
    // matching page numbers.
    EXPECT_EQ(zip_member(*book, "OEBPS/ch2.xhtml"), expected_chapter("Page 2", "<p>&#160;</p>\n"));
    EXPECT_EQ(zip_member(*book, "OEBPS/ch3.xhtml"), expected_chapter("Page 3", "<p>Third</p>\n"));

    // Empty pages are accepted only next to some text. With two empty pages the conversion fails
    // and no book appears.
    testing::write_fixture_pdf(dir / "scans.pdf", {{""}, {""}});
    auto scans = convert_to_epub(dir / "scans.pdf", dir.path());
    ASSERT_FALSE(scans);
    EXPECT_EQ(scans.error(), "Couldn't convert scans.pdf: there's no text in it.");
    EXPECT_FALSE(fs::exists(dir / "scans.epub"));
}

TEST_F(EpubFromPdf, EpubcheckAcceptsOurBooks) {
    // Both programs are needed, as the checker is started through java. The test is skipped
    // without them and does not fail.
    if (std::system("command -v epubcheck >/dev/null 2>&1 && command -v java >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "epubcheck (with java) is not installed";
    // The sources gather what could upset a validator: accented and Chinese letters, both kinds of
    // quotes, angle brackets in a heading, seven # signs and an empty page.
    dir.write("notes.txt", "Caf\xC3\xA9 & cr\xC3\xA8me\n\n\xE4\xB8\xAD\xE6\x96\x87 'quoted' \"too\"\n");
    dir.write("guide.md", "# Guide\nintro\n\n## Part <one>\ntext\n#### Deep\n\n####### not a heading\n");
    testing::write_fixture_pdf(dir / "slides.pdf", {{"Page one"}, {""}, {"Page three"}});
    std::vector<fs::path> books;
    for (const char* source : {"notes.txt", "guide.md", "slides.pdf"}) {
        auto book = convert_to_epub(dir / source, dir.path());
        ASSERT_TRUE(book) << source << ": " << book.error();
        books.push_back(*book);
    }
    // Expects one empty verdict per book, so a failure shows the checker's output at the position
    // of the book in the list.
    EXPECT_EQ(epubcheck_failures(books), std::vector<std::string>(books.size(), ""));
}

}  // namespace
}  // namespace corvalind
