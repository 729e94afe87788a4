#include "text_formats/text_pdf.hpp"

#include <algorithm>
#include <cstdio>
#include <zlib.h>

#include "lib/base/output_files.hpp"
#include "text_formats/document_names.hpp"
#include "text_formats/document_workers.hpp"
#include "text_formats/docx_reader.hpp"
#include "text_formats/text_reading.hpp"
#include "text_formats/unicode_text.hpp"

namespace corvalind {
namespace {

// A page's content stream: one operation a line.
void append_content_stream(std::string& out, const TextPdfPage& page) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out.append("BT\n/F1 11 Tf\n50 731 Td\n");
    for (std::size_t i = 0; i < page.line_count(); ++i) {
        if (i > 0) out.append("0 -15 Td\n");
        const std::string_view line = page.line(i);
        bool high = false;
        for (unsigned char c : line) high |= c >= 0x80;
        if (high) {
            const std::size_t at = out.size();
            out.resize(at + 2 + 2 * line.size());
            char* p = out.data() + at;
            *p++ = '<';
            for (unsigned char c : line) {
                *p++ = kHex[c >> 4];
                *p++ = kHex[c & 15];
            }
            *p = '>';
        } else {
            out.push_back('(');
            std::size_t run = 0;
            for (std::size_t k = 0; k < line.size(); ++k) {
                const char c = line[k];
                if (c != '(' && c != ')' && c != '\\') continue;
                out.append(line.substr(run, k - run)).push_back('\\');
                run = k;
            }
            out.append(line.substr(run)).push_back(')');
        }
        out.append(" Tj\n");
    }
    out.append("ET\n");
}

struct PageStream {
    std::string bytes;
    bool deflated = false;
};

// One zlib stream at level 6, reset between pages of the same worker.
class PageCompressor {
public:
    PageCompressor() { m_ready = ::deflateInit(&m_z, 6) == Z_OK; }
    ~PageCompressor() {
        if (m_ready) ::deflateEnd(&m_z);
    }
    PageCompressor(const PageCompressor&) = delete;
    PageCompressor& operator=(const PageCompressor&) = delete;

    PageStream compress(std::string& content) {
        PageStream stream;
        if (m_ready && ::deflateReset(&m_z) == Z_OK) {
            const std::size_t bound = ::deflateBound(&m_z, uLong(content.size()));
            if (m_out.size() < bound) m_out.resize(bound);
            m_z.next_in = reinterpret_cast<Bytef*>(content.data());
            m_z.avail_in = uInt(content.size());
            m_z.next_out = reinterpret_cast<Bytef*>(m_out.data());
            m_z.avail_out = uInt(m_out.size());
            if (::deflate(&m_z, Z_FINISH) == Z_STREAM_END) {
                stream.bytes.assign(m_out.data(), m_z.total_out);
                stream.deflated = true;
                return stream;
            }
        }
        // The compressor failed: the page goes in uncompressed.
        stream.bytes = content;
        return stream;
    }

private:
    z_stream m_z{};
    bool m_ready = false;
    std::string m_out;
};

// Every page's stream; large documents spread the pages over a few workers.
std::vector<PageStream> page_streams(const TextPdfPages& pages) {
    const std::size_t count = pages.page_count();
    std::vector<PageStream> streams(count);
    const auto work = [&](std::size_t first, std::size_t step) {
        PageCompressor compressor;
        std::string content;
        for (std::size_t k = first; k < count; k += step) {
            content.clear();
            append_content_stream(content, pages.page(k));
            streams[k] = compressor.compress(content);
        }
    };
    constexpr std::size_t kPagesPerWorker = 64;
    const std::size_t workers = document_worker_count(count, kPagesPerWorker);
    run_document_workers(workers, [&](std::size_t w) { work(w, workers); });
    return streams;
}

class PdfBytes {
public:
    void text(std::string_view s) { m_bytes.insert(m_bytes.end(), s.begin(), s.end()); }
    void number(std::uint64_t v) { text(std::to_string(v)); }
    void start_object(std::uint64_t number) {
        if (m_offsets.size() <= number) m_offsets.resize(number + 1);
        m_offsets[number] = m_bytes.size();
        this->number(number);
        text(" 0 obj\n");
    }
    void end_object() { text("\nendobj\n"); }
    std::size_t size() const { return m_bytes.size(); }
    const std::vector<std::uint64_t>& offsets() const { return m_offsets; }
    void reserve(std::size_t n) { m_bytes.reserve(n); }
    std::vector<std::uint8_t> take() { return std::move(m_bytes); }

private:
    std::vector<std::uint8_t> m_bytes;
    std::vector<std::uint64_t> m_offsets;
};

std::string no_text_message(const std::filesystem::path& source) {
    return "Couldn't convert " + file_name_or_default(source) + ": there's no text in it.";
}

std::size_t wrap_width(TextPdfFont font) {
    return font == TextPdfFont::Monospace ? kMonospaceWrapWidth : kProportionalWrapWidth;
}

Status refuse_blank_text(const std::filesystem::path& source, std::string_view text) {
    if (is_blank_text(text)) return error(no_text_message(source));
    return {};
}

Result<std::filesystem::path> write_pages_as_pdf(const std::filesystem::path& source,
                                                 const std::filesystem::path& folder,
                                                 const TextPdfPages& pages, TextPdfFont font) {
    const auto pdf = write_text_pdf_bytes(pages, font == TextPdfFont::Monospace ? "Courier" : "Helvetica");
    return write_output_file(folder, file_stem_or_file(source), "pdf", pdf);
}

}  // namespace

std::vector<std::uint8_t> write_text_pdf_bytes(const TextPdfPages& pages, std::string_view base_font) {
    std::vector<PageStream> streams = page_streams(pages);
    const std::uint64_t n = pages.page_count();
    PdfBytes pdf;
    std::size_t expected = 4096 + n * 256;
    for (const PageStream& s : streams) expected += s.bytes.size();
    pdf.reserve(expected);

    pdf.text("%PDF-1.7\n%\x80\x80\x80\x80\n\n");
    pdf.start_object(1);
    pdf.text("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.end_object();
    pdf.start_object(2);
    pdf.text("<< /Type /Pages /Kids [");
    for (std::uint64_t k = 0; k < n; ++k) {
        if (k > 0) pdf.text(" ");
        pdf.number(4 + k);
        pdf.text(" 0 R");
    }
    pdf.text("] /Count ");
    pdf.number(n);
    pdf.text(" >>");
    pdf.end_object();
    pdf.start_object(3);
    pdf.text("<< /Type /Font /Subtype /Type1 /BaseFont /");
    pdf.text(base_font);
    pdf.text(" /Encoding /WinAnsiEncoding >>");
    pdf.end_object();
    for (std::uint64_t k = 0; k < n; ++k) {
        pdf.start_object(4 + k);
        pdf.text("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                 "/Contents ");
        pdf.number(4 + n + k);
        pdf.text(" 0 R >>");
        pdf.end_object();

        PageStream& stream = streams[k];
        pdf.start_object(4 + n + k);
        pdf.text("<< /Length ");
        pdf.number(stream.bytes.size());
        if (stream.deflated) pdf.text(" /Filter /FlateDecode");
        pdf.text(" >>\nstream\n");
        pdf.text(stream.bytes);
        pdf.text("\nendstream");
        pdf.end_object();
        std::string().swap(stream.bytes);
    }

    const std::size_t xref = pdf.size();
    const std::uint64_t size = 4 + 2 * n;
    pdf.text("xref\n0 ");
    pdf.number(size);
    pdf.text("\n0000000000 65535 f \n");
    char entry[32];
    for (std::uint64_t object = 1; object < size; ++object) {
        std::snprintf(entry, sizeof entry, "%010llu 00000 n \n", (unsigned long long)pdf.offsets()[object]);
        pdf.text(entry);
    }
    pdf.text("trailer\n<< /Size ");
    pdf.number(size);
    pdf.text(" /Root 1 0 R >>\nstartxref\n");
    pdf.number(xref);
    pdf.text("\n%%EOF\n");
    return pdf.take();
}

Result<std::filesystem::path> convert_text_to_pdf(const std::filesystem::path& source,
                                                  const std::filesystem::path& folder, TextPdfFont font) {
    TextPdfPages pages;
    {
        auto contents = read_text_file_contents(source);
        if (!contents) return std::move(contents).take_error();
        contents->normalize_newlines();
        CV_TRY(refuse_blank_text(source, contents->text()));
        pages = layout_text_pages(std::move(*contents), wrap_width(font));
    }  // the pages hold everything from here on
    return write_pages_as_pdf(source, folder, pages, font);
}

Result<std::filesystem::path> convert_docx_to_pdf(const std::filesystem::path& source,
                                                  const std::filesystem::path& folder) {
    TextPdfPages pages;
    {
        auto text = read_docx_text(source);
        if (!text) return std::move(text).take_error();
        CV_TRY(refuse_blank_text(source, *text));
        pages = layout_text_pages(*text, wrap_width(TextPdfFont::Proportional));
    }
    return write_pages_as_pdf(source, folder, pages, TextPdfFont::Proportional);
}

}  // namespace corvalind
