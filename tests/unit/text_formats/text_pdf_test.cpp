/*
 * Checks how text is broken into lines and pages, how it is encoded, and the PDF files written
 * from it. The layout tests look at the lines alone, in Windows-1252 bytes or, when embedded fonts
 * are passed in, in UTF-8. One test takes the PDF bytes apart with a small parser and compares
 * objects, offsets and drawing operators. The rest convert files in a temporary folder and let
 * poppler and qpdf judge the result, or check that a refused source leaves no new file behind.
 */
#include "text_formats/text_pdf.hpp"

#include <gtest/gtest.h>
#include <zlib.h>
#include <algorithm>
#include <functional>
#include <regex>

#include "base/unicode_text.hpp"
#include "text_fixtures.hpp"
#include "text_formats/text_pdf_fonts.hpp"

namespace corvalind {
namespace {

using testing::quoted;
using testing::run_capture;
using testing::slurp;
using testing::TempDir;
using testing::write_bytes;

// Copies the lines into strings of their own, so a whole page can be compared with a list in one
// step.
std::vector<std::string> lines_of(TextPdfPage page) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < page.line_count(); ++i) lines.emplace_back(page.line(i));
    return lines;
}

std::string repeated(std::string_view unit, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out.append(unit);
    return out;
}

std::string numbered_lines(std::size_t n, bool final_line_end) {
    std::string text;
    for (std::size_t i = 1; i <= n; ++i) text += "line " + std::to_string(i) + (i < n || final_line_end ? "\n" : "");
    return text;
}

// A final LF opens one more, empty line. So 45 lines with it fill a page exactly, and 46 lines
// with it spill an empty line onto a second page.
TEST(TextLayout, PagesHoldFortySixLines) {
    struct Case {
        std::size_t lines;
        bool final_line_end;
        std::vector<std::size_t> page_sizes;
    } cases[] = {
        {1, false, {1}},     {1, true, {2}},        {46, false, {46}}, {47, false, {46, 1}},
        {46, true, {46, 1}}, {92, false, {46, 46}}, {45, true, {46}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lines) + (c.final_line_end ? " with final LF" : ""));
        const auto pages = layout_text_pages(numbered_lines(c.lines, c.final_line_end), k_proportional_wrap_width);
        std::vector<std::size_t> sizes;
        for (std::size_t k = 0; k < pages.page_count(); ++k) sizes.push_back(pages.page(k).line_count());
        EXPECT_EQ(sizes, c.page_sizes);
    }
    const auto two = layout_text_pages(numbered_lines(46, true), k_proportional_wrap_width);
    EXPECT_EQ(lines_of(two.page(1)), std::vector<std::string>{""});
    // Empty text still makes one page, so there is a page to write in any case.
    EXPECT_EQ(layout_text_pages("", k_proportional_wrap_width).page_count(), 1u);
}

TEST(TextLayout, LinesWrapAtTheLastSpaceOrHard) {
    const std::string words = repeated("word ", 20);  // 100 characters
    // 89 letters put the space at index 89, the last place in a window of 90. The line breaks
    // there, and the no-break spaces that follow are skipped before "tail".
    const std::string nbsp_run = repeated("x", 89) + " " + "\xC2\xA0\xC2\xA0" + "tail";
    struct Case {
        const char* name;
        std::string line;
        std::size_t width;
        std::vector<std::string> pieces;
    } cases[] = {
        {"words", words, 90, {repeated("word ", 17) + "word", "word word "}},
        {"no spaces, proportional",
         std::string(200, 'a'),
         90,
         {std::string(90, 'a'), std::string(90, 'a'), std::string(20, 'a')}},
        {"no spaces, monospace",
         std::string(200, 'a'),
         75,
         {std::string(75, 'a'), std::string(75, 'a'), std::string(50, 'a')}},
        {"space right after the window", std::string(90, 'a') + " b", 90, {std::string(90, 'a'), " b"}},
        {"only a leading space", " " + std::string(95, 'a'), 90, {" " + std::string(89, 'a'), std::string(6, 'a')}},
        {"white space after the break is dropped", nbsp_run, 90, {std::string(89, 'x'), "tail"}},
        {"trimmed rest ends the line",
         std::string(85, 'a') + std::string(11, ' '),
         90,
         {std::string(85, 'a') + "    "}},
        {"tabs are four spaces", "a\tb", 90, {"a    b"}},
        {"characters, not bytes", repeated("\xC3\xA9", 91), 90, {repeated("\xE9", 90), "\xE9"}},
    };
    // Each case has to stay on one page, because the pieces are read from page 0 alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pages = layout_text_pages(c.line, c.width);
        ASSERT_EQ(pages.page_count(), 1u);
        EXPECT_EQ(lines_of(pages.page(0)), c.pieces);
    }
}

TEST(TextLayout, CharactersEncodeToWindows1252) {
    // The literal is split after some escapes because a hex escape takes in every hex digit that
    // follows: \xAF directly before "c" would be read as one longer number. The ideograph, the
    // emoji, the form feed and U+0081 each come out as one question mark, however many bytes they
    // had.
    const auto pages = layout_text_pages(
        "\xC3\x9Cn\xC3\xAF"
        "c\xC3\xB6"
        "d\xC3\xA9 \xE2\x82\xAC \xE4\xB8\xAD \xF0\x9F\x98\x80 \x0C \xC5\xB8\xE2\x84\xA2\xC2\x81",
        90);
    EXPECT_EQ(lines_of(pages.page(0)), std::vector<std::string>{"\xDCn\xEF"
                                                                "c\xF6"
                                                                "d\xE9 \x80 ? ? ? \x9F\x99?"});
    // DEL is below 0x80 but still prints as a question mark. The next two show characters far
    // above U+00FF that land in the range 0x80 to 0x9F.
    EXPECT_EQ(encode_char_winansi(U'\x7F'), '?');
    EXPECT_EQ(encode_char_winansi(U'\x201A'), 0x82);
    EXPECT_EQ(encode_char_winansi(U'\x0178'), 0x9F);
}

// The answer turns on whether Windows-1252 output would lose a character. Controls don't count
// against it, since they print as a question mark either way. U+0151 starts with byte 0xC5 just as
// U+0152 and U+0178 do, yet it doesn't fit, so looking at lead bytes isn't enough. The last case
// puts the one misfit behind 3 MiB of letters, so checking just the beginning would miss it.
TEST(TextLayout, TextThatWindows1252HoldsIsKnownAsSuch) {
    struct Case {
        const char* name;
        std::string text;
        bool fits;
    } cases[] = {
        {"empty", "", true},
        {"accents, euro, dashes", "caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x94 \xC5\x92 \xC5\xB8\xE2\x84\xA2", true},
        {"controls print as ? anyway", "\x0C \x01 \xC2\x81 \x7F", true},
        {"Chinese", "\xE4\xB8\x96\xE7\x95\x8C", false},
        {"Cyrillic", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", false},
        {"a lead byte Windows-1252 shares, not its character", "\xC5\x91", false},  // U+0151
        {"emoji", "\xF0\x9F\x98\x80", false},
        {"one ideograph far into a long text", std::string(3 << 20, 'a') + "\xE4\xB8\x96" + std::string(40, 'b'),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fits_windows_1252(c.text), c.fits);
    }
}

// With embedded fonts two limits apply, the character count and the measured width, and the first
// one reached ends the line. At 11 points, 46 ideographs of one em take 506 points of a 612 point
// page, so they stop well before the count of 90. The monospaced Cyrillic letters reach their
// count of 75 first. The pieces stay UTF-8.
TEST(TextLayout, EmbeddedFontLinesStayUtf8AndBreakWithinThePage) {
    const std::string ideographs = repeated("\xE4\xB8\x96", 100);  // 世, a full em wide
    const std::string cyrillic = repeated("\xD0\xAF", 200);  // Я
    struct Case {
        const char* name;
        std::string line;
        const char* family;
        std::size_t width;
        std::vector<std::string> pieces;
    } cases[] = {
        {"ideographs: 46 em fill the line",
         ideographs,
         "DejaVu Sans",
         90,
         {repeated("\xE4\xB8\x96", 46), repeated("\xE4\xB8\x96", 46), repeated("\xE4\xB8\x96", 8)}},
        {"monospaced letters keep 75 a line",
         cyrillic,
         "DejaVu Sans Mono",
         75,
         {repeated("\xD0\xAF", 75), repeated("\xD0\xAF", 75), repeated("\xD0\xAF", 50)}},
        {"at the last space in the measure",
         repeated("\xE4\xB8\x96", 40) + " " + repeated("\xE4\xB8\x96", 10),
         "DejaVu Sans",
         90,
         {repeated("\xE4\xB8\x96", 40), repeated("\xE4\xB8\x96", 10)}},
        {"tabs and control characters", "a\tb\x0C\xD0\xAF", "DejaVu Sans", 90, {"a    b?\xD0\xAF"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fonts are made from the characters of this very line, so they have to exist before
        // the layout can ask for glyph widths.
        const auto fonts = embed_fonts_for(characters_shown(c.line), c.family);
        ASSERT_TRUE(fonts) << fonts.error();
        const auto pages = layout_text_pages(c.line, c.width, *fonts);
        ASSERT_EQ(pages.page_count(), 1u);
        EXPECT_EQ(lines_of(pages.page(0)), c.pieces);
    }

    // Words in a proportional face: no line is wider than the page allows.
    std::string words = repeated("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 world ", 30);
    // Drops the space at the end. Each wrap uses up one space, so joining the lines with single
    // spaces must then give back the whole text.
    words.pop_back();
    const auto fonts = embed_fonts_for(characters_shown(words), "DejaVu Sans");
    ASSERT_TRUE(fonts) << fonts.error();
    const auto pages = layout_text_pages(words, k_proportional_wrap_width, *fonts);
    std::string joined;
    for (const std::string& line : lines_of(pages.page(0))) {
        std::uint32_t measure = 0;
        // The loop header has no increment because next_code_point moves i past the character it
        // reads. The sum is in the same unit as the page measure it is compared with.
        for (std::size_t i = 0; i < line.size();) measure += fonts->glyph(next_code_point(line, i)).width;
        EXPECT_LE(measure, k_text_pdf_line_measure) << line;
        EXPECT_FALSE(line.ends_with(' ')) << line;
        joined += (joined.empty() ? "" : " ") + line;
    }
    // Makes sure the text really wrapped several times; with one line the checks in the loop would
    // prove little.
    EXPECT_GT(pages.page(0).line_count(), 3u);
    EXPECT_EQ(joined, words);
}

// Unpacks a zlib stream of up to 1 MiB. size goes in as the room available and comes back as the
// length written. On failure the marker text is returned, so a comparison with the expected
// operators fails and shows why.
std::string inflate(std::string_view deflated) {
    std::string out(1 << 20, '\0');
    uLongf size = out.size();
    if (::uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(deflated.data()),
                     deflated.size()) != Z_OK)
        return "<inflate failed>";
    out.resize(size);
    return out;
}

// objects and numbers run in parallel. File order isn't number order once there are two pages, so
// an index into objects must not be taken for an object number.
struct ParsedPdf {
    std::vector<std::string> objects;  // the text between "N 0 obj\n" and "\nendobj", in file order
    std::vector<std::size_t> numbers;  // their numbers, in file order
    std::vector<std::string> contents;  // inflated content streams, in page order
    bool xref_points_at_objects = true;
    std::string trailer;
};

// Splits a PDF as this writer lays it out, not PDFs in general: it counts on the exact line ends
// and on a single xref table near the end.
ParsedPdf parse(const std::string& pdf) {
    ParsedPdf parsed;
    const std::regex object(R"((\d+) 0 obj\n([\s\S]*?)\nendobj\n)");
    for (std::sregex_iterator it(pdf.begin(), pdf.end(), object), end; it != end; ++it) {
        parsed.numbers.push_back(std::stoul((*it)[1]));
        parsed.objects.push_back((*it)[2]);
    }
    // The LF in front tells the table from the tail of "startxref"; the 1 steps over it to the
    // offset that startxref has to name.
    const std::size_t xref = pdf.rfind("\nxref\n") + 1;
    const std::size_t startxref = pdf.rfind("startxref\n");
    parsed.xref_points_at_objects = std::stoul(pdf.substr(startxref + 10)) == xref;
    // "xref\n0 " is 7 characters long, so the entry count starts right after it.
    const std::size_t count = std::stoul(pdf.substr(xref + 7));
    for (std::size_t k = 1; k < count; ++k) {
        // Entries are 20 bytes long and start after the count and its LF. With a count of 6, entry
        // 1 is at xref + 29, and its first ten digits are the object's offset. Entry 0 is the free
        // one, so the loop starts at 1.
        const std::size_t offset = std::stoul(pdf.substr(xref + 7 + std::to_string(count).size() + 1 + 20 * k, 10));
        if (pdf.compare(offset, std::to_string(k).size() + 6, std::to_string(k) + " 0 obj") != 0)
            parsed.xref_points_at_objects = false;
    }
    parsed.trailer = pdf.substr(pdf.find("trailer\n"));
    for (const std::string& body : parsed.objects) {
        const std::size_t stream = body.find(">>\nstream\n");
        if (stream == std::string::npos) continue;
        // 10 is the length of ">>\nstream\n".
        const std::size_t start = stream + 10;
        // Searches from the back, because compressed bytes could happen to contain the same word.
        const std::size_t end = body.rfind("\nendstream");
        parsed.contents.push_back(inflate(std::string_view(body).substr(start, end - start)));
    }
    return parsed;
}

TEST(TextPdf, ObjectsNumberingOperatorsAndTrailer) {
    const auto pdf_of = [](std::string_view text, const char* font) {
        const auto bytes = write_text_pdf_bytes(layout_text_pages(text, 90), font);
        return std::string(bytes.begin(), bytes.end());
    };
    const std::string hello = pdf_of("Hello", "Helvetica");
    // The comment line of bytes above 127 tells programs that the file is binary.
    EXPECT_TRUE(hello.starts_with("%PDF-1.7\n%\x80\x80\x80\x80\n\n1 0 obj\n"));
    EXPECT_TRUE(hello.ends_with("%%EOF\n"));
    const ParsedPdf one = parse(hello);
    // Catalog, page tree, font, page and content, in that order. With the free entry that makes
    // the /Size 6 in the trailer.
    EXPECT_EQ(one.numbers, (std::vector<std::size_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(one.objects[0], "<< /Type /Catalog /Pages 2 0 R >>");
    EXPECT_EQ(one.objects[1], "<< /Type /Pages /Kids [4 0 R] /Count 1 >>");
    EXPECT_EQ(one.objects[2], "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    EXPECT_EQ(one.objects[3],
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R "
              ">> >> /Contents 5 0 R >>");
    EXPECT_TRUE(one.objects[4].starts_with("<< /Length "));
    EXPECT_NE(one.objects[4].find(" /Filter /FlateDecode >>\nstream\n"), std::string::npos);
    EXPECT_EQ(one.contents, std::vector<std::string>{"BT\n/F1 11 Tf\n50 731 Td\n(Hello) Tj\nET\n"});
    EXPECT_TRUE(one.xref_points_at_objects);
    EXPECT_EQ(one.trailer, "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" +
                               std::to_string(hello.rfind("\nxref\n") + 1) + "\n%%EOF\n");

    EXPECT_EQ(parse(pdf_of("Hello\n", "Helvetica")).contents,
              std::vector<std::string>{"BT\n/F1 11 Tf\n50 731 Td\n(Hello) Tj\n0 -15 Td\n() Tj\nET\n"});
    // Parentheses and backslashes are escaped, while a line with a byte beyond ASCII is written in
    // hex as a whole: 63 61 66 E9 is "café".
    EXPECT_EQ(parse(pdf_of("(a\\b)\ncaf\xC3\xA9", "Courier")).contents,
              std::vector<std::string>{"BT\n/F1 11 Tf\n50 731 Td\n(\\(a\\\\b\\)) Tj\n0 -15 Td\n<636166E9> Tj\nET\n"});

    const ParsedPdf two = parse(pdf_of(numbered_lines(47, false), "Courier"));
    // Pages take their numbers first, 4 and 5, then their contents, 6 and 7, but in the file each
    // page is followed by its content. So objects[5] is page 5, and its content is object 7.
    EXPECT_EQ(two.numbers, (std::vector<std::size_t>{1, 2, 3, 4, 6, 5, 7}));
    EXPECT_EQ(two.objects[1], "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 >>");
    EXPECT_NE(two.objects[2].find("/BaseFont /Courier "), std::string::npos);
    EXPECT_NE(two.objects[3].find("/Contents 6 0 R"), std::string::npos);
    EXPECT_NE(two.objects[5].find("/Contents 7 0 R"), std::string::npos);
    EXPECT_EQ(two.contents[1], "BT\n/F1 11 Tf\n50 731 Td\n(line 47) Tj\nET\n");
    EXPECT_TRUE(two.xref_points_at_objects);
}

TEST(TextPdf, CheckersAcceptOutputsAndTextComesBack) {
    TempDir dir;
    write_bytes(dir / "accents.txt", "caf\xC3\xA9 \xE2\x82\xAC \xC3\xBC\r\n");
    // The title, 200 lines and the empty line after the last LF make 202 lines. Four pages hold
    // 184, so there are five.
    write_bytes(dir / "long.md", "# Title\n" + numbered_lines(200, true));
    write_bytes(dir / "table.csv", "name,qty\r\n\"pear\",3\r\n");
    write_bytes(dir / "table.tsv", "a\tb\n");
    struct Case {
        const char* source;
        TextPdfFont font;
        const char* font_name;
        int pages;
    } cases[] = {
        {"accents.txt", TextPdfFont::Proportional, "Helvetica", 1},
        {"long.md", TextPdfFont::Proportional, "Helvetica", 5},
        {"table.csv", TextPdfFont::Monospace, "Courier", 1},
        {"table.tsv", TextPdfFont::Monospace, "Courier", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        auto pdf = convert_text_to_pdf(dir / c.source, dir.path(), c.font);
        ASSERT_TRUE(pdf) << pdf.error();
        int status = 0;
        const std::string info = run_capture("pdfinfo " + quoted(*pdf) + " 2>&1", &status);
        EXPECT_EQ(status, 0) << info;
        // The line ends on both sides and the spaces before the number keep 1 from matching 11 or
        // 10.
        EXPECT_TRUE(std::regex_search(info, std::regex("\nPages: +" + std::to_string(c.pages) + "\n"))) << info;
        EXPECT_NE(info.find("612 x 792 pts (letter)"), std::string::npos) << info;
        const std::string check = run_capture("qpdf --check " + quoted(*pdf) + " 2>&1", &status);
        EXPECT_EQ(status, 0) << check;
        EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << check;
        const std::string fonts = run_capture("pdffonts " + quoted(*pdf));
        // The space after the name keeps Courier from matching a longer name such as Courier-Bold.
        EXPECT_NE(fonts.find(std::string(c.font_name) + " "), std::string::npos) << fonts;
        EXPECT_NE(fonts.find("WinAnsi"), std::string::npos) << fonts;
    }
    // The source's final line end gives a last, empty line.
    EXPECT_EQ(run_capture("pdftotext " + quoted(dir / "accents.pdf") + " -"),
              "caf\xC3\xA9 \xE2\x82\xAC \xC3\xBC\n\n\f");
    // table.tsv is converted later into the same folder, so this also shows that it didn't replace
    // the table.pdf made from the CSV. With -layout the empty last line isn't visible.
    EXPECT_EQ(run_capture("pdftotext -layout " + quoted(dir / "table.pdf") + " -"), "name,qty\n\"pear\",3\n\f");
}

TEST(TextPdf, TextBeyondWindows1252KeepsEveryCharacter) {
    TempDir dir;
    write_bytes(dir / "hello.txt",
                "\xE4\xBD\xA0\xE5\xA5\xBD\xEF\xBC\x8C\xE4\xB8\x96\xE7\x95\x8C\n"
                "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, caf\xC3\xA9 \xE2\x82\xAC\n");
    write_bytes(dir / "notes.md",
                "# \xD0\x97\xD0\xB0\xD0\xBC\xD0\xB5\xD1\x82\xD0\xBA\xD0\xB8\n\n- \xE4\xB8\x96\xE7\x95\x8C (world)");
    write_bytes(dir / "table.csv",
                "\xD0\xB8\xD0\xBC\xD1\x8F,\xE6\x95\xB0\xE9\x87\x8F\r\n\xD0\xB3\xD1\x80\xD1\x83\xD1\x88\xD0\xB0,3\r\n");
    // This package comes from python-docx, so the reader meets a full document here and not just a
    // single part.
    testing::run_python_script(
        dir,
        "import sys, docx\n"
        "d = docx.Document()\n"
        "d.add_paragraph('\xE4\xB8\x96\xE7\x95\x8C and \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82')\n"
        "d.add_paragraph('\xE7\xAC\xAC\xE4\xBA\x8C\xE6\xAE\xB5')\n"
        "d.save(sys.argv[1])\n",
        quoted(dir / "report.docx"));
    struct Case {
        const char* source;
        // A callable per case, because the DOCX source goes through another conversion than the
        // text files. The lambdas hold dir by reference, so dir must outlive the table.
        std::function<Result<std::filesystem::path>()> convert;
        const char* text;  // as pdftotext -layout gives it back
    } cases[] = {
        {"hello.txt", [&] { return convert_text_to_pdf(dir / "hello.txt", dir.path(), TextPdfFont::Proportional); },
         "\xE4\xBD\xA0\xE5\xA5\xBD\xEF\xBC\x8C\xE4\xB8\x96\xE7\x95\x8C\n\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1"
         "\x82, caf\xC3\xA9 \xE2\x82\xAC\n\f"},
        {"notes.md", [&] { return convert_text_to_pdf(dir / "notes.md", dir.path(), TextPdfFont::Proportional); },
         "# \xD0\x97\xD0\xB0\xD0\xBC\xD0\xB5\xD1\x82\xD0\xBA\xD0\xB8\n\n- \xE4\xB8\x96\xE7\x95\x8C (world)\n\f"},
        {"table.csv", [&] { return convert_text_to_pdf(dir / "table.csv", dir.path(), TextPdfFont::Monospace); },
         "\xD0\xB8\xD0\xBC\xD1\x8F,\xE6\x95\xB0\xE9\x87\x8F\n\xD0\xB3\xD1\x80\xD1\x83\xD1\x88\xD0\xB0,3\n\f"},
        {"report.docx", [&] { return convert_docx_to_pdf(dir / "report.docx", dir.path()); },
         "\xE4\xB8\x96\xE7\x95\x8C and "
         "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\n\xE7\xAC\xAC\xE4\xBA\x8C\xE6\xAE\xB5\n\f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        auto pdf = c.convert();
        ASSERT_TRUE(pdf) << pdf.error();
        int status = 0;
        const std::string check = run_capture("qpdf --check " + quoted(*pdf) + " 2>&1", &status);
        EXPECT_EQ(status, 0) << check;
        EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << check;
        EXPECT_EQ(run_capture("pdftotext -layout " + quoted(*pdf) + " -"), c.text);
        // A subset of each face, embedded: a whole CJK collection would be some megabytes.
        const std::string fonts = run_capture("pdffonts " + quoted(*pdf));
        // The three columns of yes mean embedded, subset and with a Unicode map. Identity-H codes
        // are glyph numbers, so without the map pdftotext couldn't give the characters back. Each
        // source mixes scripts and needs both kinds of font.
        EXPECT_NE(fonts.find("CID TrueType      Identity-H       yes yes yes"), std::string::npos) << fonts;
        EXPECT_NE(fonts.find("CID Type 0C       Identity-H       yes yes yes"), std::string::npos) << fonts;
        EXPECT_LT(std::filesystem::file_size(*pdf), 64u << 10);
    }

    // Each character is drawn with its own glyph: two ideographs render apart, and neither as nothing.
    write_bytes(dir / "shi.txt", "\xE4\xB8\x96");
    write_bytes(dir / "jie.txt", "\xE7\x95\x8C");
    std::vector<std::string> renders;
    for (const char* name : {"shi", "jie"}) {
        ASSERT_TRUE(convert_text_to_pdf(dir / (std::string(name) + ".txt"), dir.path(), TextPdfFont::Proportional));
        int status = 0;
        // At 72 dpi a pixel is a point. The first baseline is 792 - 731 = 61 points from the top
        // and the text starts at x = 50, so the square from 40 to 80 holds the character.
        run_capture("pdftoppm -gray -singlefile -r 72 -x 40 -y 40 -W 40 -H 40 " +
                        quoted(dir / (std::string(name) + ".pdf")) + " " + quoted(dir / name),
                    &status);
        ASSERT_EQ(status, 0);
        renders.push_back(slurp(dir / (std::string(name) + ".pgm")));  // the 40 x 40 pixels end the file
        ASSERT_GE(renders.back().size(), 1600u);
        const std::string_view pixels = std::string_view(renders.back()).substr(renders.back().size() - 1600);
        // The header is cut off first, so only pixels are counted. char may be signed, hence the
        // cast before comparing with 128.
        EXPECT_GT(
            std::count_if(pixels.begin(), pixels.end(), [](char p) { return static_cast<unsigned char>(p) < 128; }), 20)
            << name;
    }
    // Both images have the same size and header, so a difference lies in the pixels. Two identical
    // boxes for a missing glyph would pass the count above but fail here.
    EXPECT_NE(renders[0], renders[1]);
}

TEST(TextPdf, HanTakesTheFaceOfTheTextsLanguage) {
    // The CJK collection's first face is Japanese; Han alone is Chinese.
    TempDir dir;
    // The same ideograph, U+9AA8, occurs in the Chinese and the Japanese text, so the characters
    // around it must decide: kana leads to the jp face and Hangul to the kr face. Corner brackets
    // alone don't make a text Japanese. The plus sign ends the subset tag in front of the font
    // name.
    struct Case {
        const char* source;
        const char* text;
        TextPdfFont font;
        const char* face;
    } cases[] = {
        {"zh.txt", "\xE3\x80\x8C\xE4\xB8\xAD\xE6\x96\x87\xE3\x80\x8D\xE9\xAA\xA8\xE5\xA4\xB4\n",
         TextPdfFont::Proportional, "+NotoSansCJKsc-Regular "},
        {"zh.csv", "\xE4\xB8\xAD\xE6\x96\x87,\xE9\xAA\xA8\n", TextPdfFont::Monospace, "+NotoSansMonoCJKsc-Regular "},
        {"ja.txt", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE9\xAA\xA8\n", TextPdfFont::Proportional,
         "+NotoSansCJKjp-Regular "},
        {"ko.txt", "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xE6\xBC\xA2\xE5\xAD\x97\n", TextPdfFont::Proportional,
         "+NotoSansCJKkr-Regular "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        write_bytes(dir / c.source, c.text);
        auto pdf = convert_text_to_pdf(dir / c.source, dir.path(), c.font);
        ASSERT_TRUE(pdf) << pdf.error();
        const std::string fonts = run_capture("pdffonts " + quoted(*pdf));
        EXPECT_NE(fonts.find(c.face), std::string::npos) << fonts;
        // Looks for a second NotoSans after the first; finding one would mean the text was split
        // between faces.
        EXPECT_EQ(fonts.find("NotoSans", fonts.find("NotoSans") + 1), std::string::npos) << fonts;  // one face
    }
}

TEST(TextPdf, ACharacterNoInstalledFontDrawsFailsTheConversion) {
    TempDir dir;
    struct Case {
        const char* source;
        const char* bytes;
        TextPdfFont font;
        const char* failure;
    } cases[] = {
        {"private.txt", "\xE4\xB8\x96 \xEE\x80\x80\n", TextPdfFont::Proportional,  // U+E000, private use
         "Couldn't convert private.txt: no installed font has a glyph for U+E000."},
        {"unassigned.csv", "a,\xCD\xB8\n", TextPdfFont::Monospace,  // U+0378
         "Couldn't convert unassigned.csv: no installed font has a glyph for U+0378."},
    };
    for (const Case& c : cases) write_bytes(dir / c.source, c.bytes);
    // Counted after the sources are written, so an equal count at the end means that no PDF, whole
    // or partial, was left behind. A single character without a glyph is enough to fail a text
    // whose other characters can be drawn.
    const auto before = std::distance(std::filesystem::directory_iterator(dir.path()), {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        auto pdf = convert_text_to_pdf(dir / c.source, dir.path(), c.font);
        ASSERT_FALSE(pdf);
        EXPECT_EQ(pdf.error(), c.failure);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), before);

    // An invisible format character that no face draws (a tag, U+E0001) takes no room instead.
    write_bytes(dir / "tagged.txt", "\xE4\xB8\x96\xF3\xA0\x80\x81\xE7\x95\x8C");
    auto tagged = convert_text_to_pdf(dir / "tagged.txt", dir.path(), TextPdfFont::Proportional);
    ASSERT_TRUE(tagged) << tagged.error();
    // The tag character leaves neither a gap nor a question mark between the two ideographs.
    EXPECT_EQ(run_capture("pdftotext -layout " + quoted(*tagged) + " -"), "\xE4\xB8\x96\xE7\x95\x8C\n\f");
}

TEST(TextPdf, BlankAndUnreadableSourcesWriteNothing) {
    TempDir dir;
    // The no-break space makes sure that white space beyond ASCII also counts as blank.
    write_bytes(dir / "blank.txt", " \t\n\r\n   \xC2\xA0\n");
    // Neither 0x89 nor 0xFF can start a character in UTF-8, so this can't be read as text.
    write_bytes(dir / "binary.txt", "\x89PNG\r\n\x1A\n\xFF");
    const auto before = std::distance(std::filesystem::directory_iterator(dir.path()), {});
    auto blank = convert_text_to_pdf(dir / "blank.txt", dir.path(), TextPdfFont::Proportional);
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error(), "Couldn't convert blank.txt: there's no text in it.");
    auto binary = convert_text_to_pdf(dir / "binary.txt", dir.path(), TextPdfFont::Proportional);
    ASSERT_FALSE(binary);
    EXPECT_EQ(binary.error(), "Couldn't read binary.txt: file is damaged.");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), before);
}

}  // namespace
}  // namespace corvalind
