/*
 * Turns a plain text into a DOCX package, streamed into the output file rather than built whole in
 * memory. build_docx_from_text stores the fixed parts from the constants below and, between them,
 * word/document.xml, whose XML produce_document makes in pieces of about 1 MiB.
 * write_document_body decides who makes them: a short text is produced and compressed on the
 * calling thread, a long one is produced on a second thread. PieceHandoff is then the only mutable
 * state the two threads share, and the calling thread joins the producer before it returns.
 */
#include "text_formats/docx_builder.hpp"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "archive/file_sink.hpp"
#include "archive/zip_writer.hpp"
#include "base/file_names.hpp"
#include "base/streamed_output.hpp"
#include "text_formats/document_conversions.hpp"
#include "text_formats/text_reading.hpp"
#include "text_formats/xml_text.hpp"

namespace corvalind {
namespace {

constexpr std::string_view k_xml_declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

struct PackagePart {
    std::string_view name;
    std::string_view body;  // after the XML declaration
};

// The fixed parts of every document, in the order they are stored.
constexpr PackagePart k_content_types{
    "[Content_Types].xml",
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "<Override PartName=\"/word/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
    "<Override PartName=\"/word/settings.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml\"/>"
    "<Override PartName=\"/word/fontTable.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.fontTable+xml\"/>"
    "<Override PartName=\"/docProps/core.xml\" "
    "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
    "<Override PartName=\"/docProps/app.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
    "<Override PartName=\"/docProps/custom.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.custom-properties+xml\"/>"
    "</Types>"};

// The first relationship is how a reader finds the main document. Targets here are relative to the
// package root, and each has to match the name its part is stored under.
constexpr PackagePart k_package_relationships{
    "_rels/.rels",
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/>"
    "<Relationship Id=\"rId2\" "
    "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
    "Target=\"docProps/core.xml\"/>"
    "<Relationship Id=\"rId3\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties\" "
    "Target=\"docProps/app.xml\"/>"
    "<Relationship Id=\"rId4\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/custom-properties\" "
    "Target=\"docProps/custom.xml\"/>"
    "</Relationships>"};

// No title, author or dates.
constexpr PackagePart k_core_properties{
    "docProps/core.xml",
    "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
    "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"/>"};

constexpr PackagePart k_app_properties{
    "docProps/app.xml",
    "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
    "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
    "<Application>Corvalind</Application><DocSecurity>0</DocSecurity></Properties>"};

constexpr PackagePart k_custom_properties{
    "docProps/custom.xml",
    "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/custom-properties\" "
    "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\"/>"};

// Targets here are relative to the word folder, so "styles.xml" means word/styles.xml.
constexpr PackagePart k_document_relationships{
    "word/_rels/document.xml.rels",
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
    "Target=\"styles.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings\" "
    "Target=\"settings.xml\"/>"
    "<Relationship Id=\"rId3\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/fontTable\" "
    "Target=\"fontTable.xml\"/>"
    "</Relationships>"};

constexpr PackagePart k_styles{
    "word/styles.xml",
    "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:docDefaults><w:rPrDefault><w:rPr>"
    "<w:rFonts w:ascii=\"Calibri\" w:eastAsia=\"Calibri\" w:hAnsi=\"Calibri\" w:cs=\"Calibri\"/>"
    "<w:sz w:val=\"22\"/><w:szCs w:val=\"22\"/><w:lang w:val=\"en-US\" w:eastAsia=\"en-US\" w:bidi=\"ar-SA\"/>"
    "</w:rPr></w:rPrDefault>"
    "<w:pPrDefault><w:pPr><w:spacing w:after=\"160\" w:line=\"259\" w:lineRule=\"auto\"/></w:pPr></w:pPrDefault>"
    "</w:docDefaults>"
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/><w:qFormat/>"
    "</w:style>"
    "<w:style w:type=\"character\" w:default=\"1\" w:styleId=\"DefaultParagraphFont\">"
    "<w:name w:val=\"Default Paragraph Font\"/><w:uiPriority w:val=\"1\"/><w:semiHidden/><w:unhideWhenUsed/>"
    "</w:style>"
    "</w:styles>"};

// The tab stop is in twentieths of a point, so 720 is half an inch. Without the compatibilityMode
// setting Word would open the file in compatibility mode.
constexpr PackagePart k_settings{
    "word/settings.xml",
    "<w:settings xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:defaultTabStop w:val=\"720\"/><w:characterSpacingControl w:val=\"doNotCompress\"/>"
    "<w:compat><w:compatSetting w:name=\"compatibilityMode\" w:uri=\"http://schemas.microsoft.com/office/word\" "
    "w:val=\"15\"/></w:compat>"
    "</w:settings>"};

constexpr PackagePart k_font_table{
    "word/fontTable.xml",
    "<w:fonts xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:font w:name=\"Calibri\"><w:panose1 w:val=\"020F0502020204030204\"/><w:charset w:val=\"00\"/>"
    "<w:family w:val=\"swiss\"/><w:pitch w:val=\"variable\"/></w:font>"
    "</w:fonts>"};

constexpr std::string_view k_document_start =
    "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><w:body>";
// One A4 portrait section with the document's margins.
constexpr std::string_view k_document_end =
    "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/>"
    "<w:pgMar w:top=\"1985\" w:right=\"1701\" w:bottom=\"1701\" w:left=\"1701\" w:header=\"851\" "
    "w:footer=\"992\" w:gutter=\"0\"/></w:sectPr></w:body></w:document>";

// Without xml:space="preserve" Word would drop spaces at the start and end of a line.
constexpr std::string_view k_paragraph_start = "<w:p><w:r><w:t xml:space=\"preserve\">";
constexpr std::string_view k_paragraph_end = "</w:t></w:r></w:p>";
constexpr std::string_view k_page_break_paragraph =
    "<w:p><w:r><w:br w:type=\"page\"/><w:t xml:space=\"preserve\"></w:t></w:r></w:p>";

// A piece is emitted once it reaches this size, 1 MiB; write_document_body also measures the text
// against four times this.
constexpr std::size_t k_document_piece = 1 << 20;

Status write_part(ZipWriter& zip, const PackagePart& part) {
    std::string bytes;
    bytes.reserve(k_xml_declaration.size() + part.body.size());
    bytes.append(k_xml_declaration).append(part.body);
    return zip.add(part.name, bytes);
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// word/document.xml, produced a piece at a time; `emit` takes each piece
// and leaves an empty buffer behind.
template <class Emit>
Status produce_document(std::string_view text, DocxPageBreaks page_breaks, const Emit& emit) {
    std::string piece;
    piece.reserve(k_document_piece + 4096);
    piece.append(k_xml_declaration).append(k_document_start);
    std::size_t start = 0;
    bool first = true;
    // Each round writes one line, and there is at least one: an empty text gives one empty
    // paragraph, and a text ending in LF has an empty last line. With AtEmptyLines, the lines "a",
    // "" and "b" become a paragraph, a page break and a paragraph, while an empty first line stays
    // an ordinary paragraph.
    for (;;) {
        const void* found = std::memchr(text.data() + start, '\n', text.size() - start);
        const std::size_t end = found ? std::size_t(static_cast<const char*>(found) - text.data()) : text.size();
        const std::string_view line = text.substr(start, end - start);
        if (line.empty() && !first && page_breaks == DocxPageBreaks::AtEmptyLines) {
            piece.append(k_page_break_paragraph);
        } else {
            piece.append(k_paragraph_start);
            append_escaped_xml_text(piece, line, CarriageReturns::Drop);
            piece.append(k_paragraph_end);
        }
        first = false;
        // Checked only between lines, so no piece is cut inside a paragraph; a very long line
        // makes a piece larger than the limit.
        if (piece.size() >= k_document_piece) {
            CV_TRY(emit(piece));
            // The buffer that comes back may be a different one with no capacity yet, such as the
            // hand-off's first spare.
            piece.reserve(k_document_piece + 4096);
        }
        if (!found) break;
        start = end + 1;
    }
    // The section properties have to be the last element of the body, so they wait until every
    // line is written.
    piece.append(k_document_end);
    return emit(piece);
}

// Pieces of the document on their way from the thread that writes the XML
// to the one that compresses it: at most two wait, and buffers are reused.
class PieceHandoff {
public:
    // The producer's: false once the consumer has stopped.
    bool hand_over(std::string& piece) {
        // Blocks while two pieces wait, so a fast producer can't pile up the whole XML in memory.
        // A stop also ends the wait, as nobody would take another piece.
        std::unique_lock lock(m_mutex);
        m_space.wait(lock, [&] { return m_waiting.size() < 2 || m_stopped; });
        if (m_stopped) return false;
        m_waiting.push_back(std::move(piece));
        // The consumer's used buffer comes back with its capacity but also its old text, hence the
        // clear. Early on there is no spare yet and the producer gets an empty string.
        piece = std::move(m_spare);
        piece.clear();
        m_ready.notify_one();
        return true;
    }
    // Called by the producer after its last piece. Setting the flag under the lock keeps the
    // consumer from missing it between its test and its sleep.
    void finish() {
        std::lock_guard lock(m_mutex);
        m_finished = true;
        m_ready.notify_one();
    }
    // The consumer's: the next piece, swapped for the one it is done with;
    // false once every piece is taken.
    bool next(std::string& piece) {
        std::unique_lock lock(m_mutex);
        // Given back before the wait, so the producer can refill this buffer while the consumer
        // sleeps.
        m_spare = std::move(piece);
        m_ready.wait(lock, [&] { return !m_waiting.empty() || m_finished; });
        // An empty queue here means m_finished is set; pieces still waiting at that point are
        // taken first, so none is lost.
        if (m_waiting.empty()) return false;
        piece = std::move(m_waiting.front());
        m_waiting.pop_front();
        m_space.notify_one();
        return true;
    }
    // Called by the consumer when it gives up. It wakes a producer blocked on a full queue, which
    // otherwise would never end and could not be joined.
    void stop() {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        m_space.notify_one();
    }

private:
    // Held for every access to the queue, the spare and both flags.
    std::mutex m_mutex;
    // Only the consumer waits on m_ready and only the producer on m_space, so notify_one is
    // enough.
    std::condition_variable m_ready;
    std::condition_variable m_space;
    std::deque<std::string> m_waiting;
    std::string m_spare;
    bool m_finished = false;
    bool m_stopped = false;
};

// A large document's XML is written on a thread of its own while this one
// compresses it.
Status write_document_body(const ByteSink& sink, std::string_view text, DocxPageBreaks page_breaks) {
    // Under 4 MiB of text no second thread is started: each piece goes straight to the sink, and
    // clearing it keeps its capacity for the next.
    if (text.size() < 4 * k_document_piece)
        return produce_document(text, page_breaks, [&](std::string& piece) -> Status {
            CV_TRY(sink(as_bytes(piece)));
            piece.clear();
            return {};
        });
    PieceHandoff handoff;
    // The thread borrows handoff and text from this call, so it has to be joined before the
    // function returns.
    std::thread producer([&] {
        (void)produce_document(text, page_breaks, [&](std::string& piece) -> Status {
            // This error only ends produce_document early and is discarded; the failure that
            // counts is the sink's, kept in status.
            if (!handoff.hand_over(piece)) return error("stopped");
            return {};
        });
        // Reached whether the document was completed or cut short, so a consumer waiting in next
        // is released.
        handoff.finish();
    });
    Status status;
    std::string piece;
    while (handoff.next(piece)) {
        status = sink(as_bytes(piece));
        if (!status) {
            handoff.stop();
            break;
        }
    }
    producer.join();
    return status;
}

}  // namespace

Result<std::filesystem::path> build_docx_from_text(const std::filesystem::path& folder, std::string_view stem,
                                                   std::string_view text, DocxPageBreaks page_breaks) {
    return write_streamed_output(folder, stem, "docx", [&](int fd) -> Status {
        FileSink sink(fd, 256 * 1024);
        ZipWriter zip(sink);
        for (const PackagePart* part :
             {&k_content_types, &k_package_relationships, &k_core_properties, &k_app_properties, &k_custom_properties})
            CV_TRY(write_part(zip, *part));
        // Streamed, because the size of this part isn't known until its last piece is made.
        CV_TRY(zip.add_streamed("word/document.xml", [&](const ByteSink& document) {
            return write_document_body(document, text, page_breaks);
        }));
        for (const PackagePart* part : {&k_document_relationships, &k_styles, &k_settings, &k_font_table})
            CV_TRY(write_part(zip, *part));
        return zip.finish();
    });
}

// No markup is read: Markdown arrives as its plain text.
Result<std::filesystem::path> convert_text_to_docx(const std::filesystem::path& source) {
    auto contents = CV_TRY(read_text_file_contents(source));
    return build_docx_from_text(output_folder_of(source), file_stem_or_file(source), contents.text(),
                                DocxPageBreaks::Off);
}

}  // namespace corvalind
