#include "text_formats/text_pdf.hpp"

#include <atomic>
#include <charconv>
#include <cstdio>
#include <thread>
#include <zlib.h>

#include "archive/file_sink.hpp"
#include "base/streamed_output.hpp"
#include "base/output_files.hpp"
#include "base/file_names.hpp"
#include "text_formats/document_workers.hpp"
#include "text_formats/docx_reader.hpp"
#include "text_formats/text_reading.hpp"
#include "base/unicode_text.hpp"

namespace corvalind {
namespace {

// A page's content stream: one operation a line.
void append_content_stream(std::string& out, const TextPdfPage& page) {
    static constexpr char k_hex[] = "0123456789ABCDEF";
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
                *p++ = k_hex[c >> 4];
                *p++ = k_hex[c & 15];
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

// One zlib stream at level 6, reset between the pages it compresses.
class PageCompressor {
public:
    PageCompressor() { m_ready = ::deflateInit(&m_z, 6) == Z_OK; }
    ~PageCompressor() {
        if (m_ready) ::deflateEnd(&m_z);
    }
    PageCompressor(const PageCompressor&) = delete;
    PageCompressor& operator=(const PageCompressor&) = delete;

    PageStream compress(const TextPdfPage& page) {
        m_content.clear();
        append_content_stream(m_content, page);
        PageStream stream;
        if (m_ready && ::deflateReset(&m_z) == Z_OK) {
            const std::size_t bound = ::deflateBound(&m_z, uLong(m_content.size()));
            if (m_out.size() < bound) m_out.resize(bound);
            m_z.next_in = reinterpret_cast<Bytef*>(m_content.data());
            m_z.avail_in = uInt(m_content.size());
            m_z.next_out = reinterpret_cast<Bytef*>(m_out.data());
            m_z.avail_out = uInt(m_out.size());
            if (::deflate(&m_z, Z_FINISH) == Z_STREAM_END) {
                stream.bytes.assign(m_out.data(), m_z.total_out);
                stream.deflated = true;
                return stream;
            }
        }
        // The compressor failed: the page goes in uncompressed.
        stream.bytes = m_content;
        return stream;
    }

private:
    z_stream m_z{};
    bool m_ready = false;
    std::string m_content;
    std::string m_out;
};

// The pages' streams, compressed by a few workers while the calling thread
// writes them out in page order; it compresses pages itself while the next
// one to write is not ready.
class CompressedPages {
public:
    explicit CompressedPages(const TextPdfPages& pages)
        : m_pages(pages), m_count(pages.page_count()), m_streams(m_count),
          m_ready(new std::atomic<bool>[m_count]()) {
        constexpr std::size_t k_pages_per_worker = 64;
        const std::size_t helpers = document_worker_count(m_count, k_pages_per_worker) - 1;
        for (std::size_t w = 0; w < helpers; ++w)
            m_helpers.emplace_back([this] {
                PageCompressor compressor;
                while (compress_next(compressor)) {
                }
            });
    }
    ~CompressedPages() {
        m_next.store(m_count);  // what is not claimed yet never will be
        for (auto& t : m_helpers) t.join();
    }
    CompressedPages(const CompressedPages&) = delete;
    CompressedPages& operator=(const CompressedPages&) = delete;

    PageStream take(std::size_t k) {
        while (!m_ready[k].load(std::memory_order_acquire))
            if (!compress_next(m_own)) m_ready[k].wait(false, std::memory_order_acquire);
        return std::move(m_streams[k]);
    }

private:
    bool compress_next(PageCompressor& compressor) {
        const std::size_t k = m_next.fetch_add(1);
        if (k >= m_count) return false;
        m_streams[k] = compressor.compress(m_pages.page(k));
        m_ready[k].store(true, std::memory_order_release);
        m_ready[k].notify_all();
        return true;
    }

    const TextPdfPages& m_pages;
    const std::size_t m_count;
    std::vector<PageStream> m_streams;
    std::unique_ptr<std::atomic<bool>[]> m_ready;
    std::atomic<std::size_t> m_next{0};
    PageCompressor m_own;
    std::vector<std::thread> m_helpers;
};

using PdfEmit = std::function<Status(std::string_view)>;

// The file's bytes in order, handed on in pieces of about k_piece bytes.
class PdfOutput {
public:
    explicit PdfOutput(const PdfEmit& emit) : m_emit(emit) { m_pending.reserve(k_piece + 4096); }

    void text(std::string_view s) { m_pending.append(s); }
    void number(std::uint64_t v) {
        char digits[24];
        m_pending.append(digits, std::size_t(std::to_chars(digits, digits + sizeof digits, v).ptr - digits));
    }
    void start_object(std::uint64_t number) {
        if (m_offsets.size() <= number) m_offsets.resize(number + 1);
        m_offsets[number] = position();
        this->number(number);
        text(" 0 obj\n");
    }
    void end_object() { text("\nendobj\n"); }
    std::uint64_t position() const { return m_emitted + m_pending.size(); }
    const std::vector<std::uint64_t>& offsets() const { return m_offsets; }

    Status emit_when_full() { return m_pending.size() >= k_piece ? emit() : Status{}; }
    Status emit() {
        CV_TRY(m_emit(m_pending));
        m_emitted += m_pending.size();
        m_pending.clear();
        return {};
    }

private:
    static constexpr std::size_t k_piece = 1 << 20;
    const PdfEmit& m_emit;
    std::string m_pending;
    std::uint64_t m_emitted = 0;
    std::vector<std::uint64_t> m_offsets;
};

// Catalog, page tree, font, then every page with its deflated content
// stream, the cross-reference table and the trailer.
Status write_text_pdf(const TextPdfPages& pages, std::string_view base_font, const PdfEmit& emit) {
    const std::uint64_t n = pages.page_count();
    PdfOutput pdf(emit);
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

    CompressedPages streams(pages);
    for (std::uint64_t k = 0; k < n; ++k) {
        pdf.start_object(4 + k);
        pdf.text("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                 "/Contents ");
        pdf.number(4 + n + k);
        pdf.text(" 0 R >>");
        pdf.end_object();

        const PageStream stream = streams.take(k);
        pdf.start_object(4 + n + k);
        pdf.text("<< /Length ");
        pdf.number(stream.bytes.size());
        if (stream.deflated) pdf.text(" /Filter /FlateDecode");
        pdf.text(" >>\nstream\n");
        pdf.text(stream.bytes);
        pdf.text("\nendstream");
        pdf.end_object();
        CV_TRY(pdf.emit_when_full());
    }

    const std::uint64_t xref = pdf.position();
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
    return pdf.emit();
}

std::string no_text_message(const std::filesystem::path& source) {
    return "Couldn't convert " + file_name_or_default(source) + ": there's no text in it.";
}

std::size_t wrap_width(TextPdfFont font) {
    return font == TextPdfFont::Monospace ? k_monospace_wrap_width : k_proportional_wrap_width;
}

Status refuse_blank_text(const std::filesystem::path& source, std::string_view text) {
    if (is_blank_text(text)) return error(no_text_message(source));
    return {};
}

Result<std::filesystem::path> write_pages_as_pdf(const std::filesystem::path& source,
                                                 const std::filesystem::path& folder,
                                                 const TextPdfPages& pages, TextPdfFont font) {
    const std::string_view base_font = font == TextPdfFont::Monospace ? "Courier" : "Helvetica";
    return write_streamed_output(folder, file_stem_or_file(source), "pdf", [&](int fd) -> Status {
        FileSink sink(fd, 0);  // the writer hands on large pieces already
        return write_text_pdf(pages, base_font, [&](std::string_view piece) {
            return sink.write({reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()});
        });
    });
}

}  // namespace

std::vector<std::uint8_t> write_text_pdf_bytes(const TextPdfPages& pages, std::string_view base_font) {
    std::vector<std::uint8_t> bytes;
    (void)write_text_pdf(pages, base_font, [&](std::string_view piece) -> Status {
        bytes.insert(bytes.end(), piece.begin(), piece.end());
        return {};
    });
    return bytes;
}

Result<std::filesystem::path> convert_text_to_pdf(const std::filesystem::path& source,
                                                  const std::filesystem::path& folder, TextPdfFont font) {
    TextPdfPages pages;
    {
        auto contents = CV_TRY(read_text_file_contents(source));
        contents.normalize_newlines();
        CV_TRY(refuse_blank_text(source, contents.text()));
        pages = layout_text_pages(std::move(contents), wrap_width(font));
    }  // the pages hold everything from here on
    return write_pages_as_pdf(source, folder, pages, font);
}

Result<std::filesystem::path> convert_docx_to_pdf(const std::filesystem::path& source,
                                                  const std::filesystem::path& folder) {
    TextPdfPages pages;
    {
        auto text = CV_TRY(read_docx_text(source));
        CV_TRY(refuse_blank_text(source, text));
        pages = layout_text_pages(text, wrap_width(TextPdfFont::Proportional));
    }
    return write_pages_as_pdf(source, folder, pages, TextPdfFont::Proportional);
}

}  // namespace corvalind
