/*
 * Checks how EPUB books become a list of text blocks with heading levels, and how those blocks
 * become TXT, Markdown and DOCX files. Two table tests call the content walk and the href resolver
 * directly on strings. The others write a book into a temporary folder with write_zip, or with the
 * project's own converter, then read it back and compare the whole block list. One book and its
 * expected blocks describe the spine rules, and the conversion test uses the same book. Error
 * texts are compared word for word, and the reader and the converter must agree on them.
 */
#include "epub/epub_reader.hpp"

#include <gtest/gtest.h>

#include "archive/archive_fixtures.hpp"
#include "epub/epub_conversions.hpp"
#include "epub_fixtures.hpp"
#include "text_formats/text_fixtures.hpp"

namespace corvalind {

// Must stay outside the unnamed namespace: GoogleTest finds PrintTo by argument-dependent lookup,
// which does not look into an unnamed namespace. Without it a failed comparison would print blocks
// in a form that is hard to read. The cast makes the level print as a number even if its type is a
// character-sized integer.
void PrintTo(const EpubTextBlock& b, std::ostream* os) { *os << "{\"" << b.text << "\", " << int(b.level) << "}"; }

namespace {

namespace fs = std::filesystem;
using testing::slurp;
using testing::TempDir;
using testing::write_bytes;
using testing::write_zip;
using testing::ZipMembers;
using Blocks = std::vector<EpubTextBlock>;

// {opf} marks the place where container_for puts the path of the package document.
constexpr std::string_view k_container =
    "<?xml version=\"1.0\"?>\n<container version=\"1.0\" "
    "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile full-path=\"{opf}\" "
    "media-type=\"application/oebps-package+xml\"/></rootfiles></container>";

// The path goes in as it stands, without XML escaping, so callers must pass one that is valid
// inside an attribute.
std::string container_for(std::string_view opf) {
    std::string text(k_container);
    // 5 is the length of "{opf}". If the marker were missing, find would return npos and replace
    // would throw.
    text.replace(text.find("{opf}"), 5, opf);
    return text;
}

// The body is inserted unescaped so that a case can pass broken markup. The title "Ignored"
// appears in no expected list, so a walk that let head text through would fail the cases built
// with this helper.
std::string xhtml(std::string_view body) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE html>\n"
           "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>Ignored</title></head><body>" +
           std::string(body) + "</body></html>";
}

// The walk appends to the vector it is given, so each document starts with a fresh one.
Blocks walk(std::string_view document) {
    Blocks blocks;
    append_epub_document_blocks(document, blocks);
    return blocks;
}

// Text that a paragraph start cuts off inside h1 loses the level: "Head<p>inner</p>tail" gives
// Head 0, inner 0, tail 1. An empty h3 inside h2 splits the text, yet both halves keep level 2. h7
// is neither a heading nor a boundary, so "c<h7>d</h7>" stays "cd". Table cells and spans do not
// split either.
TEST(EpubReader, ContentWalkCutsBlocksAtBoundariesAndKeepsHeadingLevels) {
    // One unknown entity leaves its whole text node unresolved: "a &copy; b &amp; c" keeps even
    // the &amp;, while the next paragraph resolves its own. A mismatched end tag within open
    // elements is passed over, but one with nothing open ends the walk, so "never" is not reported
    // while "pending" is.
    const struct {
        const char* name;
        std::string document;
        Blocks blocks;
    } cases[] = {
        {"heading then paragraph with a break",
         xhtml("<h2>Big <em>word</em></h2><p>line one<br/>line two</p>"),
         {{"Big word", 2}, {"line one\nline two", 0}}},
        {"paragraph inside h1, h1 inside p",
         xhtml("<h1>Head<p>inner</p>tail</h1><p>before<h1>Inside</h1>after</p>"),
         {{"Head", 0}, {"inner", 0}, {"tail", 1}, {"before", 0}, {"Inside", 1}, {"after", 0}}},
        {"skipped and kept containers",
         "<html><head><title>T</title><style>p{}</style></head><body><nav><ol><li>toc</li></ol></nav><script>var "
         "x;</script><svg><text>drawn</text></svg><header>Top</header><aside>Side</aside><figure><img "
         "src=\"a.png\"/><figcaption>Cap</figcaption></figure><footer>Bottom</footer></body></html>",
         {{"Top", 0}, {"Side", 0}, {"Cap", 0}, {"Bottom", 0}}},
        {"white space and no-break spaces",
         xhtml("<p>  two&nbsp;&nbsp;words\t and\xE2\x80\x83more  </p>"),
         {{"two words and more", 0}}},
        {"unknown entity keeps the text node as written",
         xhtml("<p>a &copy; b &amp; c</p><p>x &amp; y</p>"),
         {{"a &copy; b &amp; c", 0}, {"x & y", 0}}},
        {"wrapped source lines stay lines",
         xhtml("<p>first line\n   second line\n\n</p>"),
         {{"first line\nsecond line", 0}}},
        {"loose text, table cells and CDATA",
         xhtml("loose<div>in div<span>ner</span></div><table><tr><td>a</td><td>b</td></tr></table><p><![CDATA[<raw> & "
               "]]>text</p>"),
         {{"loose", 0}, {"in divner", 0}, {"ab", 0}, {"<raw> & text", 0}}},
        {"mismatched and unclosed tags do not stop the walk",
         xhtml("<p>one</span>two</p><p><b>open<p>three"),
         {{"onetwo", 0}, {"open", 0}, {"three", 0}}},
        {"a stray end tag ends the document, pending text kept",
         "<p>done</p>pending</p><p>never</p>",
         {{"done", 0}, {"pending", 0}}},
        {"empty heading elements and h4 to h6",
         xhtml("<h5>Five</h5><h2>a<h3/>b</h2>c<h7>d</h7>"),
         {{"Five", 5}, {"a", 2}, {"b", 2}, {"cd", 0}}},
        {"entity declarations are never expanded",
         "<?xml version=\"1.0\"?><!DOCTYPE html [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
         "\"&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY xxe SYSTEM "
         "\"file:///etc/passwd\">]><html><body><p>&c;</p><p>&xxe;</p></body></html>",
         {{"&c;", 0}, {"&xxe;", 0}}},
        {"prefixed names compare on the local name",
         "<h:html xmlns:h=\"http://www.w3.org/1999/xhtml\"><h:body><h:h1>T</h:h1><h:p>b</h:p></h:body></h:html>",
         {{"T", 1}, {"b", 0}}},
        {"only white space", xhtml("<p> \n </p><br/>"), {}},
    };
    // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the name tells
    // which row broke.
    for (const auto& c : cases) EXPECT_EQ(walk(c.document), c.blocks) << c.name;
}

// Climbing stops at the package root: "OEBPS/deep" with four ".." steps gives "etc/passwd", a name
// inside the ZIP. A leading slash drops the folder, and a fragment or query is cut off. Empty and
// "." segments vanish, so "a//b" becomes "a/b". Incomplete escapes such as %zz and %4 stay as
// written, and a decoded byte that is not UTF-8 turns into U+FFFD.
TEST(EpubReader, HrefsResolveInsideThePackage) {
    const struct {
        const char* folder;
        const char* href;
        // Entry names carry no leading slash, because they are matched against member names in the
        // ZIP.
        const char* entry;
    } cases[] = {
        {"OEBPS", "Text/ch%201.xhtml", "OEBPS/Text/ch 1.xhtml"},
        {"OEBPS", "../Text/ch1.xhtml", "Text/ch1.xhtml"},
        {"OEBPS", "/book/ch1.xhtml#part", "book/ch1.xhtml"},
        {"OEBPS/deep", "../../../../etc/passwd", "etc/passwd"},
        {"OEBPS", "%2e%2e/x.xhtml", "OEBPS/../x.xhtml"},  // decoded dots never climb
        {"", ".//a/./b.xhtml?v=1", "a/b.xhtml"},
        {"a//b", "c.xhtml", "a/b/c.xhtml"},
        {"OEBPS", "caf%C3%A9%zz%4.xhtml", "OEBPS/caf\xC3\xA9%zz%4.xhtml"},
        {"OEBPS", "bad%FF.xhtml", "OEBPS/bad\xEF\xBF\xBD.xhtml"},
    };
    for (const auto& c : cases) EXPECT_EQ(resolve_epub_href(c.folder, c.href), c.entry) << c.folder << " + " << c.href;
}

// An EPUB 3 book with nested folders, relative and absolute hrefs, a
// navigation document outside the spine and items the spine leaves out.
ZipMembers epub3_book() {
    // The spine mixes usable and unusable entries. A PNG, an unknown idref and a missing member
    // are passed over without failing the book. c2 is read despite its SVG media type, as its name
    // ends in .xhtml. c3 has no media type and is read as .htm, and c4 is read for its media type,
    // whose case does not matter. linear="no" leaves an item out, but "No" does not.
    return {
        {"mimetype", "application/epub+zip"},
        {"META-INF/container.xml", container_for("book/OPS/package.opf")},
        {"book/OPS/package.opf",
         "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\"><metadata "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Not text</dc:title></metadata><manifest><item "
         "id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/><item id=\"c1\" "
         "href=\"text/ch%201.xhtml\" media-type=\"application/xhtml+xml\"/><item id=\"c2\" "
         "href=\"../shared/ch2.xhtml\" media-type=\"image/svg+xml\"/><item id=\"c3\" "
         "href=\"/book/OPS/text/ch3.htm#start\"/><item id=\"c4\" href=\"text/odd.dat\" "
         "media-type=\"application/XHTML+xml\"/><item id=\"skip\" href=\"text/skip.xhtml\" "
         "media-type=\"application/xhtml+xml\"/><item id=\"cap\" href=\"text/cap.xhtml\" "
         "media-type=\"application/xhtml+xml\"/><item id=\"pic\" href=\"img/a.png\" media-type=\"image/png\"/><item "
         "id=\"gone\" href=\"text/missing.xhtml\" media-type=\"application/xhtml+xml\"/><item "
         "href=\"text/noid.xhtml\"/></manifest><spine><itemref idref=\"c1\"/><itemref idref=\"pic\"/><itemref "
         "idref=\"nothere\"/><itemref idref=\"gone\"/><itemref idref=\"c2\"/><itemref idref=\"skip\" "
         "linear=\"no\"/><itemref idref=\"cap\" linear=\"No\"/><itemref idref=\"c3\"/><itemref "
         "idref=\"c4\"/></spine></package>"},
        {"book/OPS/nav.xhtml", xhtml("<nav><ol><li>Contents</li></ol></nav>")},
        {"book/OPS/text/ch 1.xhtml", xhtml("<h2>Chapter <em>one</em></h2><p>First&nbsp;line<br/>second line</p>")},
        {"book/shared/ch2.xhtml", xhtml("<h5>Deep</h5><p>Two</p>")},
        {"book/OPS/text/ch3.htm", xhtml("<h1>Split<br/>heading</h1>")},
        {"book/OPS/text/odd.dat", xhtml("<p>Odd name</p>")},
        {"book/OPS/text/skip.xhtml", xhtml("<p>Left out</p>")},
        {"book/OPS/text/cap.xhtml", xhtml("<p>Capital No</p>")},
        {"book/OPS/img/a.png", "\x89PNG"},
    };
}

// The order is that of the spine, not of the manifest: "Capital No" comes before the split
// heading, although the manifest lists cap after c3 and c4.
const Blocks k_epub3_blocks = {{"Chapter one", 2}, {"First line\nsecond line", 0}, {"Deep", 5},    {"Two", 0},
                               {"Capital No", 0},  {"Split\nheading", 1},          {"Odd name", 0}};

TEST(EpubReader, Epub3BookFollowsTheSpineThroughNestedFolders) {
    TempDir dir;
    write_zip(dir / "novel.epub", epub3_book());
    auto blocks = read_epub_blocks(dir / "novel.epub");
    // The result may be dereferenced only after this check, so a failed read stops the test here
    // with its message.
    ASSERT_TRUE(blocks) << blocks.error();
    EXPECT_EQ(*blocks, k_epub3_blocks);
}

// With the package document at the root the base folder is empty, and hrefs are already full
// member names. Two manifest items share the id "a" and the later one wins, so Text/b.xhtml is
// read and "replaced item" must not appear. Broken markup after the spine does not spoil the book.
TEST(EpubReader, Epub2BookWithPrefixedPackageAtTheRoot) {
    TempDir dir;
    write_zip(dir / "old.epub",
              {{"mimetype", "application/epub+zip"},
               {"META-INF/container.xml", container_for("content.opf")},
               {"content.opf",
                "<?xml version=\"1.0\"?><opf:package xmlns:opf=\"http://www.idpf.org/2007/opf\" "
                "version=\"2.0\"><opf:manifest><opf:item id=\"ncx\" href=\"toc.ncx\" "
                "media-type=\"application/x-dtbncx+xml\"/><opf:item id=\"a\" href=\"Text/a.html\" "
                "media-type=\"text/html\"/><opf:item id=\"a\" href=\"Text/b.xhtml\" "
                "media-type=\"application/xhtml+xml\"/></opf:manifest><opf:spine toc=\"ncx\"><opf:itemref "
                "idref=\"a\"/></opf:spine><opf:guide><unclosed></opf:package>"},
               {"toc.ncx", "<ncx><navMap><navPoint><text>Nav text</text></navPoint></navMap></ncx>"},
               {"Text/a.html", xhtml("<p>replaced item</p>")},
               {"Text/b.xhtml",
                "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" "
                "\"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">\n<html "
                "xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>B</title></head><body><div "
                "class=\"chapter\"><h3>Old &amp; new</h3><p>caf&#233; &#x4E2D;&nbsp;text</p></div></body></html>"}});
    auto blocks = read_epub_blocks(dir / "old.epub");
    ASSERT_TRUE(blocks) << blocks.error();
    // &#233; becomes the bytes C3 A9 and &#x4E2D; becomes E4 B8 AD, while &nbsp; ends up as an
    // ordinary space.
    EXPECT_EQ(*blocks, (Blocks{{"Old & new", 3}, {"caf\xC3\xA9 \xE4\xB8\xAD text", 0}}));
}

// A round trip through the writer and the reader. "#### Deep" comes back as level 3, since the
// writer puts headings deeper than three into h3. The line break inside a paragraph travels as
// <br/> and returns as a line feed.
TEST(EpubReader, OurOwnBooksReadBack) {
    TempDir dir;
    write_bytes(dir / "guide.md", "# Guide\nintro & more\nsecond\n\n## Part\n#### Deep\ntext\n");
    auto book = convert_to_epub(dir / "guide.md", dir.path());
    ASSERT_TRUE(book) << book.error();
    auto blocks = read_epub_blocks(*book);
    ASSERT_TRUE(blocks) << blocks.error();
    EXPECT_EQ(*blocks, (Blocks{{"Guide", 1}, {"intro & more\nsecond", 0}, {"Part", 2}, {"Deep", 3}, {"text", 0}}));
}

TEST(EpubReader, FailuresAreFinishedSentences) {
    TempDir dir;
    // Gives a sound book with one chapter, so that the cases built on it differ from a readable
    // book in one respect. The order of the members matters: later lines reach the package
    // document by index and the chapter as the last member.
    const auto book_with = [](std::string chapter_body) {
        return ZipMembers{
            {"mimetype", "application/epub+zip"},
            {"META-INF/container.xml", container_for("OEBPS/content.opf")},
            {"OEBPS/content.opf",
             "<package><manifest><item id=\"c\" href=\"c.xhtml\" "
             "media-type=\"application/xhtml+xml\"/></manifest><spine><itemref idref=\"c\"/></spine></package>"},
            {"OEBPS/c.xhtml", xhtml(chapter_body)}};
    };
    write_bytes(dir / "plain.epub", "not a zip at all");
    write_zip(dir / "nocontainer.epub", {{"mimetype", "application/epub+zip"}});
    write_zip(dir / "norootfile.epub", {{"META-INF/container.xml", "<container><rootfiles/></container>"}});
    // The rootfile comes after a mismatched end tag, and it must not be picked up from there.
    write_zip(dir / "badcontainer.epub",
              {{"META-INF/container.xml", "<container><rootfiles></container><rootfile full-path=\"x.opf\"/>"}});
    write_zip(dir / "nopackage.epub", {{"META-INF/container.xml", container_for("OEBPS/content.opf")}});
    ZipMembers latin1 = book_with("<p>x</p>");
    // Index 2 is the package document. A lone E9 byte at the end is not valid UTF-8, and it spoils
    // the book although it follows the closing package tag.
    latin1[2].second += "\xE9";
    write_zip(dir / "latin1.epub", latin1);
    // The DRM message needs both an encryption entry and a book without text, so the chapter is
    // left empty here.
    ZipMembers drm = book_with("");
    drm.emplace_back("META-INF/encryption.xml", "<encryption/>");
    write_zip(dir / "drm.epub", drm);
    write_zip(dir / "empty.epub", book_with("<p> </p><img src=\"scan.png\"/>"));
    ZipMembers missing = book_with("<p>x</p>");
    // Drops the chapter but keeps its manifest and spine entries. The item is passed over, so the
    // outcome is a book without text and not a damaged file.
    missing.pop_back();
    write_zip(dir / "missing.epub", missing);
    write_zip(dir / "huge.epub", book_with("<p>small</p>"));
    // The file must be written first, as this call patches its headers in place. The chapter then
    // claims 2,147,483,647 bytes, and that claim alone gets the book refused.
    testing::claim_zip_member_size(dir / "huge.epub", "OEBPS/c.xhtml", 0x7FFFFFFF);

    const struct {
        const char* file;
        const char* expected;
    } cases[] = {
        {"absent.epub", "Couldn't read absent.epub: No such file or directory (os error 2)"},
        {"plain.epub", "Couldn't read plain.epub: file is damaged."},
        {"nocontainer.epub", "Couldn't read nocontainer.epub: file is damaged."},
        {"norootfile.epub", "Couldn't read norootfile.epub: file is damaged."},
        {"badcontainer.epub", "Couldn't read badcontainer.epub: file is damaged."},
        {"nopackage.epub", "Couldn't read nopackage.epub: file is damaged."},
        {"latin1.epub", "Couldn't read latin1.epub: file is damaged."},
        {"drm.epub", "Couldn't read drm.epub: it's protected by DRM."},
        {"empty.epub", "Couldn't convert empty.epub: there's no text in it."},
        {"missing.epub", "Couldn't convert missing.epub: there's no text in it."},
        {"huge.epub", "Couldn't read huge.epub: it is too large to open."},
    };
    // Reader and converter are run on the same file and must fail with the same sentence, which
    // names the file without its folder.
    for (const auto& c : cases) {
        auto blocks = read_epub_blocks(dir / c.file);
        ASSERT_FALSE(blocks) << c.file;
        EXPECT_EQ(blocks.error(), c.expected);
        auto converted = convert_epub_document(dir / c.file, "TXT", dir.path());
        ASSERT_FALSE(converted) << c.file;
        EXPECT_EQ(converted.error(), c.expected);
    }

    // The counterpart of drm.epub: with text that can be read, an encryption entry does not stop
    // the book.
    ZipMembers protected_with_text = book_with("<p>readable</p>");
    protected_with_text.emplace_back("META-INF/encryption.xml", "<encryption/>");
    write_zip(dir / "fonts-only.epub", protected_with_text);
    auto readable = read_epub_blocks(dir / "fonts-only.epub");
    ASSERT_TRUE(readable) << readable.error();
    EXPECT_EQ(*readable, (Blocks{{"readable", 0}}));
}

TEST(EpubConversions, TextMarkdownAndDocxFromOneBook) {
    TempDir dir;
    write_zip(dir / "novel.epub", epub3_book());
    auto txt = convert_epub_document(dir / "novel.epub", "txt", dir.path());
    ASSERT_TRUE(txt) << txt.error();
    EXPECT_EQ(*txt, dir / "novel.txt");
    // Plain text drops the heading levels. Line breaks inside a block stay, and a blank line
    // follows each block, the last one included.
    EXPECT_EQ(slurp(*txt),
              "Chapter one\n\nFirst line\nsecond line\n\nDeep\n\nTwo\n\nCapital No\n\nSplit\nheading\n\nOdd name\n\n");
    // The target name is matched without regard to case. An existing novel.txt is kept and the new
    // file gets a number.
    auto again = convert_epub_document(dir / "novel.epub", "TXT", dir.path());
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, dir / "novel (2).txt");

    auto md = convert_epub_document(dir / "novel.epub", "Md", dir.path());
    ASSERT_TRUE(md) << md.error();
    EXPECT_EQ(*md, dir / "novel.md");
    // Level 5 is written as ###, so Markdown depth is capped at three. The break inside "Split
    // heading" turns into a space, because a # heading ends with its line.
    EXPECT_EQ(slurp(*md),
              "## Chapter one\n\nFirst line\nsecond line\n\n### Deep\n\nTwo\n\nCapital No\n\n# Split heading\n\n"
              "Odd name\n\n");

    auto docx = convert_epub_document(dir / "novel.epub", "DOCX", dir.path());
    ASSERT_TRUE(docx) << docx.error();
    EXPECT_EQ(*docx, dir / "novel.docx");
    // An independent reader opens the result. Lines of one block become separate paragraphs, so
    // "First line" and "second line" are two list entries.
    EXPECT_EQ(
        testing::run_python_script(dir,
                                   "import sys, docx\n"
                                   "print([p.text for p in docx.Document(sys.argv[1]).paragraphs])\n",
                                   testing::quoted(*docx)),
        "['Chapter one', 'First line', 'second line', 'Deep', 'Two', 'Capital No', 'Split', 'heading', 'Odd name']\n");
}

// The path does not exist, so opening the book first would give a read error instead. The expected
// message therefore proves that the target is checked before the file.
TEST(EpubConversions, OtherTargetsAreRefusedWithoutOpeningTheBook) {
    for (const char* target : {"pdf", "EPUB", ""}) {
        auto result = convert_epub_document("/nonexistent/book.epub", target, "/nonexistent");
        ASSERT_FALSE(result);
        // The target is repeated as the caller wrote it: "EPUB" keeps its capitals, and an empty
        // one leaves the sentence ending in "to ".
        EXPECT_EQ(result.error(), "can't convert epub to " + std::string(target));
    }
}

}  // namespace
}  // namespace corvalind
