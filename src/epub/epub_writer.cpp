/*
 * Converts text to XHTML paragraphs and packs titled chapters into an EPUB 3 archive. The
 * converters escape the text they are given, and their output is placed in chapter documents
 * unchanged. Composing builds all the entries in memory from the title, chapters, time stamp and
 * identifier, without touching the clock or the disk; writing supplies those values and streams
 * the entries into a zip. The container, package document, navigation page and chapter files refer
 * to each other by fixed names, which have to change together.
 */
#include "epub/epub_writer.hpp"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>

#include "archive/file_sink.hpp"
#include "archive/zip_writer.hpp"
#include "base/streamed_output.hpp"
#include "base/unicode_text.hpp"
#include "text_formats/xml_text.hpp"

namespace corvalind {
namespace {

constexpr std::string_view k_xml_declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
constexpr std::string_view k_break = "<br/>";

// The full-path here must equal the name under which the package document is added to the archive.
constexpr std::string_view k_container =
    "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
    "<rootfiles>\n"
    "<rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>\n"
    "</rootfiles>\n"
    "</container>\n";

// "bookid" must match the id of the dc:identifier element written in content_opf.
constexpr std::string_view k_package_start =
    "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" unique-identifier=\"bookid\" xml:lang=\"en\">\n"
    "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n";
// Listed in the manifest but not in the spine, so the contents page is not one of the pages in
// reading order.
constexpr std::string_view k_nav_item =
    "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>\n";

constexpr std::string_view k_xhtml_doc_type = "<!DOCTYPE html>\n";
constexpr std::string_view k_nav_html =
    "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\" lang=\"en\" "
    "xml:lang=\"en\">\n";
constexpr std::string_view k_chapter_html =
    "<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\" xml:lang=\"en\">\n";

// Takes a title that is already escaped; a raw "&" or "<" would break the document, and escaping
// again here would show the entities as text.
void append_head(std::string& out, std::string_view escaped_title) {
    out.append("<head><meta charset=\"utf-8\"/><title>").append(escaped_title).append("</title></head>\n");
}

// "<p>" + the lines escaped and joined by "<br/>" + "</p>" LF.
template <class Lines>
void append_paragraph(std::string& out, const Lines& lines) {
    out.append("<p>");
    bool first = true;
    for (std::string_view line : lines) {
        if (!first) out.append(k_break);
        first = false;
        append_escaped_xml_text(out, line);
    }
    out.append("</p>\n");
}

// Chapter n has the id "ch" + n in the manifest and the same idref in the spine, counted from 1.
// The hrefs are relative to the package document, so the chapters have to sit in the same folder.
std::string content_opf(std::string_view escaped_title, std::size_t chapters, std::string_view stamp,
                        std::string_view identifier) {
    std::string out(k_xml_declaration);
    out.append(k_package_start);
    out.append("<dc:identifier id=\"bookid\">");
    append_escaped_xml_text(out, identifier);
    out.append("</dc:identifier>\n<dc:title>").append(escaped_title).append("</dc:title>\n");
    out.append("<dc:language>en</dc:language>\n<meta property=\"dcterms:modified\">");
    out.append(stamp).append("</meta>\n</metadata>\n<manifest>\n").append(k_nav_item);
    for (std::size_t n = 1; n <= chapters; ++n)
        out.append("<item id=\"ch")
            .append(std::to_string(n))
            .append("\" href=\"ch")
            .append(std::to_string(n))
            .append(".xhtml\" media-type=\"application/xhtml+xml\"/>\n");
    out.append("</manifest>\n<spine>\n");
    for (std::size_t n = 1; n <= chapters; ++n)
        out.append("<itemref idref=\"ch").append(std::to_string(n)).append("\"/>\n");
    out.append("</spine>\n</package>\n");
    return out;
}

std::string nav_xhtml(std::string_view escaped_title, const std::vector<EpubChapter>& chapters) {
    std::string out(k_xml_declaration);
    out.append(k_xhtml_doc_type).append(k_nav_html);
    append_head(out, escaped_title);
    out.append("<body>\n<nav epub:type=\"toc\" id=\"toc\">\n<h1>").append(escaped_title).append("</h1>\n<ol>\n");
    for (std::size_t n = 1; n <= chapters.size(); ++n) {
        out.append("<li><a href=\"ch").append(std::to_string(n)).append(".xhtml\">");
        append_escaped_xml_text(out, chapters[n - 1].title);
        out.append("</a></li>\n");
    }
    out.append("</ol>\n</nav>\n</body>\n</html>\n");
    return out;
}

// The title is escaped here but the body is inserted as it is, so callers must supply well-formed
// XHTML.
std::string chapter_xhtml(const EpubChapter& chapter) {
    std::string out(k_xml_declaration);
    out.append(k_xhtml_doc_type).append(k_chapter_html);
    append_head(out, escape_xml_text(chapter.title));
    out.append("<body>\n").append(chapter.body).append("\n</body>\n</html>\n");
    return out;
}

std::int64_t seconds_since_1970() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

}  // namespace

// Splits at each pair of LFs. "a\nb\n\n\nc" gives "<p>a<br/>b</p>" and "<p>c</p>", the third LF
// leaving only an empty line that is dropped. A line of spaces between two others does not end the
// paragraph, since the LFs around it are not adjacent. Indentation at the start of a line is kept.
std::string text_to_xhtml_paragraphs(std::string_view text) {
    std::string out;
    std::vector<std::string_view> lines;
    std::size_t block_start = 0;
    for (;;) {
        const std::size_t block_end = std::min(text.find("\n\n", block_start), text.size());
        const std::string_view block = text.substr(block_start, block_end - block_start);
        lines.clear();
        std::size_t line_start = 0;
        for (;;) {
            const std::size_t line_end = std::min(block.find('\n', line_start), block.size());
            const std::string_view line = trim_end_white_space(block.substr(line_start, line_end - line_start));
            if (!line.empty()) lines.push_back(line);
            // Leaves before advancing, because a start beyond the end would make substr throw.
            if (line_end == block.size()) break;
            line_start = line_end + 1;
        }
        if (!lines.empty()) append_paragraph(out, lines);
        if (block_end == text.size()) break;
        block_start = block_end + 2;
    }
    return out;
}

// The pending lines are views into the caller's text, so that text must live until they are
// flushed. Doing nothing when none are pending lets callers flush at every boundary without
// creating empty paragraphs.
void flush_pending_xhtml_paragraph(std::string& body, std::vector<std::string_view>& pending) {
    if (pending.empty()) return;
    append_paragraph(body, pending);
    pending.clear();
}

// Knows headings and paragraphs only; other Markdown marks, such as asterisks or list dashes, come
// out as literal text.
std::string markdown_to_xhtml(std::string_view text) {
    std::string body;
    std::vector<std::string_view> pending;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = trim_end_white_space(text.substr(start, end - start));
        start = end + 1;
        const std::string_view content = trim_start_white_space(line);
        if (content.empty()) {
            flush_pending_xhtml_paragraph(body, pending);
            continue;
        }
        const std::size_t hashes = std::min(content.find_first_not_of('#'), content.size());
        // One to six '#' followed by a space make a heading. "#tag" and a line of seven '#' stay
        // paragraph text, and so does a lone "#", as its trailing space was trimmed and no
        // character follows.
        if (hashes >= 1 && hashes <= 6 && hashes < content.size() && content[hashes] == ' ') {
            // The paragraph above must be written first, or it would land after the heading.
            flush_pending_xhtml_paragraph(body, pending);
            // Deeper levels are capped at 3, so "##### Notes" becomes "<h3>Notes</h3>".
            const char level = char('0' + std::min<std::size_t>(hashes, 3));
            body.append("<h").append(1, level).append(">");
            append_escaped_xml_text(body, trim_white_space(content.substr(hashes)));
            body.append("</h").append(1, level).append(">\n");
            continue;
        }
        pending.push_back(line);
    }
    flush_pending_xhtml_paragraph(body, pending);
    return body;
}

// Unlike text_to_xhtml_paragraphs this keeps empty lines, so "a\n\nb" becomes
// "<p>a<br/><br/>b</p>" and an empty string becomes "<p></p>".
std::string lines_to_xhtml_paragraph(std::string_view paragraph) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = std::min(paragraph.find('\n', start), paragraph.size());
        pieces.push_back(paragraph.substr(start, end - start));
        if (end == paragraph.size()) break;
        start = end + 1;
    }
    std::string out;
    append_paragraph(out, pieces);
    return out;
}

std::string join_xhtml_paragraphs(const std::vector<std::string>& paragraphs) {
    std::string out;
    for (const std::string& paragraph : paragraphs) out.append(lines_to_xhtml_paragraph(paragraph));
    return out;
}

std::string epub_modification_stamp(std::int64_t seconds) {
    if (seconds < 0) seconds = 0;
    // Days to a proleptic Gregorian date (H. Hinnant's civil_from_days).
    const std::int64_t days = seconds / 86400, rest = seconds % 86400;
    // Moves day zero from 1970-01-01 to 0000-03-01. With years starting in March the leap day
    // falls last, so month lengths need no leap year case.
    const std::int64_t z = days + 719468;
    const std::int64_t era = z / 146097;
    const std::int64_t doe = z - era * 146097;
    // Year within the 400-year era, 0 to 399; the corrections take out leap days before dividing
    // by 365. For 951782400 seconds, days is 11016, era 4, doe 146096 and yoe 399.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0 to February as 11. Continuing the example, doy 365 gives mp 11,
    // day 29 and month 2.
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March-based year before, hence the added one: 399 + 1600
    // + 1 is 2000, so the example ends as 2000-02-29T00:00:00Z.
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp,
                  "%04" PRId64 "-%02" PRId64 "-%02" PRId64 "T%02" PRId64 ":%02" PRId64 ":%02" PRId64 "Z", year, month,
                  day, rest / 3600, rest / 60 % 60, rest % 60);
    return stamp;
}

// Joins the time and a hash of the title in hexadecimal. The same title and second give the same
// identifier, while a later conversion of the same title gets a new one.
std::string epub_identifier(std::int64_t seconds, std::string_view title) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    // Read as unsigned bytes, because a negative char would be sign-extended and change the upper
    // bits of the hash. The multiplication wraps modulo 2 to the 64th, which is well defined for
    // unsigned values.
    for (unsigned char c : title) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    char identifier[64];
    std::snprintf(identifier, sizeof identifier, "urn:corvalind:%" PRIx64 "-%" PRIx64,
                  std::uint64_t(std::max<std::int64_t>(seconds, 0)), hash);
    return identifier;
}

std::vector<EpubEntry> compose_epub_package(std::string_view title, const std::vector<EpubChapter>& chapters,
                                            std::string_view stamp, std::string_view identifier) {
    const std::string escaped_title = escape_xml_text(title);
    std::vector<EpubEntry> entries;
    entries.reserve(chapters.size() + 4);
    // The EPUB container format requires this entry to come first and uncompressed, so that the
    // file type can be recognised from its opening bytes. Keep it ahead of the others.
    entries.push_back({"mimetype", "application/epub+zip", true});
    entries.push_back({"META-INF/container.xml", std::string(k_xml_declaration).append(k_container)});
    entries.push_back({"OEBPS/content.opf", content_opf(escaped_title, chapters.size(), stamp, identifier)});
    entries.push_back({"OEBPS/nav.xhtml", nav_xhtml(escaped_title, chapters)});
    for (std::size_t n = 1; n <= chapters.size(); ++n)
        entries.push_back({"OEBPS/ch" + std::to_string(n) + ".xhtml", chapter_xhtml(chapters[n - 1])});
    return entries;
}

Result<std::filesystem::path> write_epub_book(const std::filesystem::path& folder, std::string_view title,
                                              const std::vector<EpubChapter>& chapters) {
    const std::string stamp = epub_modification_stamp(seconds_since_1970());
    const std::string identifier = epub_identifier(seconds_since_1970(), title);
    const std::vector<EpubEntry> entries = compose_epub_package(title, chapters, stamp, identifier);
    // The title doubles as the stem of the file name here.
    return write_streamed_output(folder, title, "epub", [&](int fd) -> Status {
        FileSink sink(fd, 256 * 1024);
        ZipWriter zip(sink);
        // Entries are added in the order composed, which keeps mimetype first. A failed add
        // returns at once and the archive is not finished.
        for (const EpubEntry& entry : entries)
            CV_TRY(zip.add(entry.name, entry.content, entry.stored ? ZipMethod::Stored : ZipMethod::Deflate));
        return zip.finish();
    });
}

}  // namespace corvalind
