/*
 * Turns laid-out text pages into a complete PDF, either as bytes in memory or as a file in a
 * folder. The two converters read a source, refuse blank text and then share one path, which picks
 * the standard font or embedded subsets, lays out the pages and streams the result. Object numbers
 * are worked out before anything is written, so a reference can precede the object it names. Byte
 * offsets are recorded as each object starts, and the cross-reference table is built from them at
 * the end. Helper threads compress pages ahead while the writing thread takes them in page order.
 */
#include "text_formats/text_pdf.hpp"

#include <zlib.h>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <thread>

#include "archive/file_sink.hpp"
#include "base/file_names.hpp"
#include "base/streamed_output.hpp"
#include "base/unicode_text.hpp"
#include "text_formats/document_workers.hpp"
#include "text_formats/docx_reader.hpp"
#include "text_formats/text_pdf_fonts.hpp"
#include "text_formats/text_reading.hpp"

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
        // One byte from 0x80 up turns the whole line into a hexadecimal string, which keeps the
        // content stream plain ASCII; other lines stay readable literal strings.
        if (high) {
            const std::size_t at = out.size();
            // Two digits a byte plus the two angle brackets, so a 3-byte line takes 8 characters.
            // The loop below writes through a raw pointer and fills exactly this space; nothing
            // may append to `out` until it is done, or the pointer could dangle.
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
            // `run` is the first byte not copied yet. At a bracket or backslash the text before it
            // goes out with a backslash, and `run` stays on the character itself so that the next
            // copy carries it: a(b goes out as a, then the backslash, then (b.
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

// A four-digit hexadecimal code, as Identity-H strings and CMaps write them.
void append_hex16(std::string& out, std::uint32_t v) {
    static constexpr char k_hex[] = "0123456789ABCDEF";
    // Only the low 16 bits are written, highest digit first: 0x1F gives 001F. Larger values must
    // be split by the caller.
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(k_hex[(v >> shift) & 15]);
}

// A page's content stream in embedded fonts: each line's characters as runs
// of one font, a run a string of two-byte codes; the font changes only where
// the text does.
void append_font_content_stream(std::string& out, const TextPdfPage& page, const TextPdfFontSet& fonts) {
    // Font indices count from 0 and resource names from 1, so font 0 is /F1. The names must match
    // those that write_text_pdf puts in object 3.
    const auto select = [&](std::uint16_t font) {
        out.append("/F").append(std::to_string(font + 1)).append(" 11 Tf\n");
    };
    // Looks ahead for the font of the first drawn character, so that the page opens with that one
    // and needs no switch before its first string. next_code_point moves `k` on, which is why the
    // inner loop has no step of its own.
    std::uint16_t current = FontGlyph::k_not_drawn;
    for (std::size_t i = 0; i < page.line_count() && current == FontGlyph::k_not_drawn; ++i) {
        const std::string_view line = page.line(i);
        for (std::size_t k = 0; k < line.size() && current == FontGlyph::k_not_drawn;)
            current = fonts.glyph(next_code_point(line, k)).font;
    }
    // A page that draws nothing leaves the marker in place, and the marker is no font index, so it
    // must not reach `select`.
    if (current == FontGlyph::k_not_drawn) current = 0;
    out.append("BT\n");
    select(current);
    out.append("50 731 Td\n");
    for (std::size_t i = 0; i < page.line_count(); ++i) {
        if (i > 0) out.append("0 -15 Td\n");
        const std::string_view line = page.line(i);
        bool open = false;
        for (std::size_t k = 0; k < line.size();) {
            const FontGlyph glyph = fonts.glyph(next_code_point(line, k));
            // A character that is not drawn writes no code and leaves an open string open, so its
            // neighbours still share one run.
            if (glyph.font == FontGlyph::k_not_drawn) continue;
            if (glyph.font != current) {
                // A font change cannot stand inside a string, so the open one is shown first. Tj
                // leaves the text position after the last glyph, and the next run carries on from
                // there on the same line.
                if (open) out.append("> Tj\n");
                open = false;
                select(current = glyph.font);
            }
            if (!open) out.push_back('<');
            open = true;
            append_hex16(out, glyph.cid);
        }
        // A line whose characters are all undrawn never opened a string, so there is nothing to
        // close.
        if (open) out.append("> Tj\n");
    }
    out.append("ET\n");
}

// `deflated` has to travel with the bytes: it decides whether the stream's dictionary names a
// filter, and a wrong value would make the page unreadable.
struct PageStream {
    std::string bytes;
    bool deflated = false;
};

// One zlib stream at level 6, reset between the streams it compresses.
class PageCompressor {
public:
    // When zlib cannot start, the object stays usable and `compress` hands content back as it
    // came.
    PageCompressor() { m_ready = ::deflateInit(&m_z, 6) == Z_OK; }
    ~PageCompressor() {
        if (m_ready) ::deflateEnd(&m_z);
    }
    // A copy would share zlib's internal state, which both destructors would then free.
    PageCompressor(const PageCompressor&) = delete;
    PageCompressor& operator=(const PageCompressor&) = delete;

    PageStream compress(const TextPdfPage& page, const TextPdfFontSet* fonts) {
        // The buffer is cleared rather than replaced, so its capacity serves the next page.
        m_content.clear();
        if (fonts)
            append_font_content_stream(m_content, page, *fonts);
        else
            append_content_stream(m_content, page);
        return compress(m_content);
    }

    PageStream compress(std::string_view content) {
        PageStream stream;
        if (m_ready && ::deflateReset(&m_z) == Z_OK) {
            // With room for the worst case, a single deflate call with Z_FINISH can take all the
            // input and end the stream, so no loop is needed. The buffer only grows and is reused
            // between streams.
            const std::size_t bound = ::deflateBound(&m_z, uLong(content.size()));
            if (m_out.size() < bound) m_out.resize(bound);
            m_z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
            m_z.avail_in = uInt(content.size());
            m_z.next_out = reinterpret_cast<Bytef*>(m_out.data());
            m_z.avail_out = uInt(m_out.size());
            if (::deflate(&m_z, Z_FINISH) == Z_STREAM_END) {
                // deflateReset set total_out back to 0, so it is the length of this stream alone,
                // while m_out may be longer and hold leftovers of earlier ones.
                stream.bytes.assign(m_out.data(), m_z.total_out);
                stream.deflated = true;
                return stream;
            }
        }
        // The compressor failed: the stream goes in uncompressed.
        stream.bytes = content;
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
    // Keeps a reference to the pages and a pointer to the fonts, so both must outlive this object.
    // The flags are value-initialised to false, and the threads start in the body, once every
    // member they use is built.
    CompressedPages(const TextPdfPages& pages, const TextPdfFontSet* fonts)
        : m_pages(pages),
          m_fonts(fonts),
          m_count(pages.page_count()),
          m_streams(m_count),
          m_ready(new std::atomic<bool>[m_count]()) {
        constexpr std::size_t k_pages_per_worker = 64;
        // The calling thread counts as one of the workers, since it compresses pages inside
        // `take`.
        const std::size_t helpers = document_worker_count(m_count, k_pages_per_worker) - 1;
        for (std::size_t w = 0; w < helpers; ++w)
            m_helpers.emplace_back([this] {
                // A zlib stream cannot serve two threads at once, so each helper has its own.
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

    // Page `k` may be taken only once, as its stream is moved out. While it is not ready the
    // caller claims the next free page, which may be `k` itself or a later one: if a helper is
    // still on page 0, the caller may do page 1 meanwhile. It sleeps only when no page is left to
    // claim.
    PageStream take(std::size_t k) {
        while (!m_ready[k].load(std::memory_order_acquire))
            if (!compress_next(m_own)) m_ready[k].wait(false, std::memory_order_acquire);
        return std::move(m_streams[k]);
    }

private:
    bool compress_next(PageCompressor& compressor) {
        // The atomic increment gives each index to one thread, so the slot in m_streams needs no
        // lock. The counter may run past m_count, which simply tells the claimants to stop.
        const std::size_t k = m_next.fetch_add(1);
        if (k >= m_count) return false;
        m_streams[k] = compressor.compress(m_pages.page(k), m_fonts);
        // This must follow the write to m_streams: the release store, paired with the acquire load
        // in `take`, makes the finished stream visible to the reader. The notification comes after
        // it, so a woken reader finds the flag set.
        m_ready[k].store(true, std::memory_order_release);
        m_ready[k].notify_all();
        return true;
    }

    const TextPdfPages& m_pages;
    const TextPdfFontSet* m_fonts;
    // Declared before the vector and the flags because members are built in declaration order and
    // both are sized from it.
    const std::size_t m_count;
    std::vector<PageStream> m_streams;
    std::unique_ptr<std::atomic<bool>[]> m_ready;
    std::atomic<std::size_t> m_next{0};
    // Used by `take` without a lock, so `take` must be called from one thread only.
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
        // to_chars writes no terminator, so the length comes from the pointer it returns. The
        // largest 64-bit value has 20 digits and fits.
        m_pending.append(digits, std::size_t(std::to_chars(digits, digits + sizeof digits, v).ptr - digits));
    }
    void start_object(std::uint64_t number) {
        // Objects may start in any order, as pages and their contents alternate, so the table
        // grows to the highest number seen. The offset is taken before the number is written,
        // since a cross-reference entry points at the object's first digit.
        if (m_offsets.size() <= number) m_offsets.resize(number + 1);
        m_offsets[number] = position();
        this->number(number);
        text(" 0 obj\n");
    }
    void end_object() { text("\nendobj\n"); }
    std::uint64_t position() const { return m_emitted + m_pending.size(); }
    const std::vector<std::uint64_t>& offsets() const { return m_offsets; }

    // Callers check between objects, so a piece may exceed k_piece by as much as the last object
    // added.
    Status emit_when_full() { return m_pending.size() >= k_piece ? emit() : Status{}; }
    Status emit() {
        CV_TRY(m_emit(m_pending));
        // Bytes pass from the pending count to the emitted one, so position() is the same before
        // and after. If the callback fails, neither changes.
        m_emitted += m_pending.size();
        m_pending.clear();
        return {};
    }

private:
    static constexpr std::size_t k_piece = 1 << 20;
    // Only a reference is kept, so the callback must outlive this object.
    const PdfEmit& m_emit;
    std::string m_pending;
    std::uint64_t m_emitted = 0;
    std::vector<std::uint64_t> m_offsets;
};

// A stream object's dictionary entries and its data, deflated where zlib can.
void write_stream(PdfOutput& pdf, const PageStream& stream, std::string_view entries = {}) {
    // /Length counts the bytes as stored, after any compression, and leaves out the line break
    // before endstream. `entries` follows the number directly and must therefore begin with a
    // space.
    pdf.text("<< /Length ");
    pdf.number(stream.bytes.size());
    pdf.text(entries);
    if (stream.deflated) pdf.text(" /Filter /FlateDecode");
    pdf.text(" >>\nstream\n");
    pdf.text(stream.bytes);
    pdf.text("\nendstream");
}

void reference(PdfOutput& pdf, std::uint64_t object) {
    pdf.number(object);
    pdf.text(" 0 R");
}

// Every glyph's width, runs of consecutive codes grouped.
void append_widths(std::string& out, const EmbeddedFont& font) {
    // Relies on glyphs sorted by CID without repeats, as embed_subset leaves them. CIDs 3, 4 and 7
    // with widths 500, 600 and 250 give 3 [500 600] and 7 [250] inside the outer brackets.
    out.append("[");
    for (std::size_t i = 0; i < font.glyphs.size(); ++i) {
        const bool starts_run = i == 0 || font.glyphs[i].cid != font.glyphs[i - 1].cid + 1;
        const bool ends_run = i + 1 == font.glyphs.size() || font.glyphs[i + 1].cid != font.glyphs[i].cid + 1;
        if (starts_run) out.append(std::to_string(font.glyphs[i].cid)).append(" [");
        out.append(std::to_string(font.glyphs[i].width));
        out.append(ends_run ? "]\n" : " ");
    }
    out.append("]");
}

// The CMap that gives text extraction each code's character back.
std::string to_unicode_cmap(const EmbeddedFont& font) {
    std::string cmap =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    constexpr std::size_t k_entries_per_block = 100;  // the most one block may hold
    for (std::size_t at = 0; at < font.glyphs.size(); at += k_entries_per_block) {
        // Each block states its entry count before the entries, so its end is worked out first:
        // 250 glyphs make blocks of 100, 100 and 50, and an empty font makes none.
        const std::size_t end = std::min(font.glyphs.size(), at + k_entries_per_block);
        cmap.append(std::to_string(end - at)).append(" beginbfchar\n");
        for (std::size_t i = at; i < end; ++i) {
            const EmbeddedGlyph& g = font.glyphs[i];
            cmap.push_back('<');
            append_hex16(cmap, g.cid);
            cmap.append("> <");
            if (g.character > 0xFFFF) {  // UTF-16: a surrogate pair
                // U+1F600 leaves 0xF600: its upper bits, 0x3D, give D83D and its low ten, 0x200,
                // give DE00, so the entry reads D83DDE00.
                const char32_t v = g.character - 0x10000;
                append_hex16(cmap, 0xD800 + (v >> 10));
                append_hex16(cmap, 0xDC00 + (v & 0x3FF));
            } else {
                append_hex16(cmap, g.character);
            }
            cmap.append(">\n");
        }
        cmap.append("endbfchar\n");
    }
    cmap.append("endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n");
    return cmap;
}

// A Type 0 font over one CID font: codes of two bytes that are the CIDs,
// the subset program, its widths and the CMap back to the characters.
void write_embedded_font(PdfOutput& pdf, PageCompressor& compressor, const EmbeddedFont& font,
                         std::uint64_t first_object) {
    // The numbers are consecutive from `first_object`, and the caller steps by k_objects_per_font,
    // so an object added here must be counted there too. The page resources point at the first
    // one.
    const std::uint64_t type0 = first_object, cid_font = first_object + 1, descriptor = first_object + 2,
                        program = first_object + 3, to_unicode = first_object + 4;
    pdf.start_object(type0);
    pdf.text("<< /Type /Font /Subtype /Type0 /BaseFont /");
    pdf.text(font.name);
    pdf.text(" /Encoding /Identity-H /DescendantFonts [");
    reference(pdf, cid_font);
    pdf.text("] /ToUnicode ");
    reference(pdf, to_unicode);
    pdf.text(" >>");
    pdf.end_object();

    pdf.start_object(cid_font);
    // CFF glyphs are found by CID through the program's charset, TrueType ones by glyph index.
    pdf.text(font.cff ? "<< /Type /Font /Subtype /CIDFontType0" : "<< /Type /Font /Subtype /CIDFontType2");
    pdf.text(" /BaseFont /");
    pdf.text(font.name);
    pdf.text(" /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor ");
    reference(pdf, descriptor);
    if (!font.cff) pdf.text(" /CIDToGIDMap /Identity");
    pdf.text(" /DW 1000 /W ");
    std::string widths;
    append_widths(widths, font);
    pdf.text(widths);
    pdf.text(" >>");
    pdf.end_object();

    pdf.start_object(descriptor);
    pdf.text("<< /Type /FontDescriptor /FontName /");
    pdf.text(font.name);
    pdf.text(" /Flags 4 /FontBBox [");
    for (int k = 0; k < 4; ++k) {
        if (k > 0) pdf.text(" ");
        pdf.text(std::to_string(font.bbox[k]));
    }
    pdf.text("] /ItalicAngle 0 /Ascent ");
    pdf.text(std::to_string(font.ascent));
    pdf.text(" /Descent ");
    pdf.text(std::to_string(font.descent));
    pdf.text(" /CapHeight ");
    pdf.text(std::to_string(font.cap_height));
    pdf.text(font.cff ? " /StemV 80 /FontFile3 " : " /StemV 80 /FontFile2 ");
    reference(pdf, program);
    pdf.text(" >>");
    pdf.end_object();

    pdf.start_object(program);
    const std::string_view bytes(reinterpret_cast<const char*>(font.program.data()), font.program.size());
    // /Length1 is the size of the TrueType program before compression, so it comes from `bytes`
    // and not from the compressed stream.
    write_stream(pdf, compressor.compress(bytes),
                 font.cff ? std::string(" /Subtype /CIDFontType0C") : " /Length1 " + std::to_string(bytes.size()));
    pdf.end_object();

    pdf.start_object(to_unicode);
    write_stream(pdf, compressor.compress(to_unicode_cmap(font)));
    pdf.end_object();
}

constexpr std::uint64_t k_objects_per_font = 5;

// Catalog, page tree, font, then every page with its deflated content
// stream, the cross-reference table and the trailer. With `fonts`, object 3
// is the pages' font resources instead and the embedded fonts follow the
// last page.
Status write_text_pdf(const TextPdfPages& pages, std::string_view base_font, const TextPdfFontSet* fonts,
                      const PdfEmit& emit) {
    const std::uint64_t n = pages.page_count();
    // Pages take objects 4 to 3 + n and their contents the next n. With 3 pages these are 4 to 6
    // and 7 to 9, and fonts would start at 10. Every number below the final size must be used,
    // because the cross-reference table lists each one.
    const std::uint64_t first_font_object = 4 + 2 * n;
    PdfOutput pdf(emit);
    // The comment line of bytes above 0x7F tells transfer tools that the file is binary.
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
    if (fonts) {
        pdf.text("<<");
        for (std::uint64_t f = 0; f < fonts->fonts().size(); ++f) {
            pdf.text(" /F");
            pdf.number(f + 1);
            pdf.text(" ");
            // Points ahead to objects written after the last page: with 3 pages, /F1 is object 10
            // and /F2 object 15.
            reference(pdf, first_font_object + k_objects_per_font * f);
        }
        pdf.text(" >>");
    } else {
        pdf.text("<< /Type /Font /Subtype /Type1 /BaseFont /");
        pdf.text(base_font);
        pdf.text(" /Encoding /WinAnsiEncoding >>");
    }
    pdf.end_object();

    // Compression starts here and runs alongside the loop. If an emit fails and the function
    // returns early, the destructor stops the helpers and joins them.
    CompressedPages streams(pages, fonts);
    for (std::uint64_t k = 0; k < n; ++k) {
        pdf.start_object(4 + k);
        pdf.text("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources ");
        pdf.text(fonts ? "<< /Font 3 0 R >> /Contents " : "<< /Font << /F1 3 0 R >> >> /Contents ");
        pdf.number(4 + n + k);
        pdf.text(" 0 R >>");
        pdf.end_object();

        pdf.start_object(4 + n + k);
        write_stream(pdf, streams.take(k));
        pdf.end_object();
        CV_TRY(pdf.emit_when_full());
    }

    // One more than the highest object number, because the count includes the free entry 0: 3
    // pages without embedded fonts use objects 1 to 9 and give 10.
    std::uint64_t size = first_font_object;
    if (fonts) {
        PageCompressor compressor;
        for (const EmbeddedFont& font : fonts->fonts()) {
            write_embedded_font(pdf, compressor, font, size);
            size += k_objects_per_font;
            CV_TRY(pdf.emit_when_full());
        }
    }

    // Taken before the xref keyword is added, since startxref must hold the offset of that
    // keyword.
    const std::uint64_t xref = pdf.position();
    pdf.text("xref\n0 ");
    pdf.number(size);
    pdf.text("\n0000000000 65535 f \n");
    char entry[32];
    for (std::uint64_t object = 1; object < size; ++object) {
        // Each entry must be exactly 20 bytes, because readers find an entry by multiplying: 10
        // digits, a space, 5 digits, a space, the letter, then a space and a line break. The
        // trailing space is part of that count.
        std::snprintf(entry, sizeof entry, "%010llu 00000 n \n", (unsigned long long)pdf.offsets()[object]);
        pdf.text(entry);
    }
    pdf.text("trailer\n<< /Size ");
    pdf.number(size);
    pdf.text(" /Root 1 0 R >>\nstartxref\n");
    pdf.number(xref);
    pdf.text("\n%%EOF\n");
    // Sends whatever is left, however small; without it the end of the file would be lost.
    return pdf.emit();
}

std::string no_text_message(const std::filesystem::path& source) {
    return "Couldn't convert " + file_name_or_default(source) + ": there's no text in it.";
}

std::size_t wrap_width(TextPdfFont font) {
    return font == TextPdfFont::Monospace ? k_monospace_wrap_width : k_proportional_wrap_width;
}

Status refuse_blank_text(const std::filesystem::path& source, std::string_view text) {
    // Checked before layout and output, so blank text ends in a message rather than a PDF of empty
    // pages.
    if (is_blank_text(text)) return error(no_text_message(source));
    return {};
}

// The preferred face of text set in embedded fonts.
const char* embedded_family(TextPdfFont font) {
    return font == TextPdfFont::Monospace ? "DejaVu Sans Mono" : "DejaVu Sans";
}

Result<std::filesystem::path> write_pages_as_pdf(const std::filesystem::path& source,
                                                 const std::filesystem::path& folder, const TextPdfPages& pages,
                                                 TextPdfFont font, const TextPdfFontSet* fonts) {
    // Used only when `fonts` is null. Both are standard PDF fonts that viewers supply, so no font
    // program goes into the file.
    const std::string_view base_font = font == TextPdfFont::Monospace ? "Courier" : "Helvetica";
    return write_streamed_output(folder, file_stem_or_file(source), "pdf", [&](int fd) -> Status {
        FileSink sink(fd, 0);  // the writer hands on large pieces already
        return write_text_pdf(pages, base_font, fonts, [&](std::string_view piece) {
            return sink.write({reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()});
        });
    });
}

// These overloads let write_text_as_pdf treat both text types alike. The views point into their
// argument and must not be used after it is moved or cleared.
std::string_view text_of(const TextFileContents& contents) { return contents.text(); }
std::string_view text_of(const std::string& text) { return text; }

// Text beyond Windows-1252 is set in subsets of installed faces; the rest
// stays in the standard font, byte for byte as it always was. The text is
// let go once laid out: the pages hold everything from there on.
template <class Text>
Result<std::filesystem::path> write_text_as_pdf(const std::filesystem::path& source,
                                                const std::filesystem::path& folder, Text text, TextPdfFont font) {
    // The check reads the text in place and so has to come before the move into the layout.
    if (fits_windows_1252(text_of(text))) {
        const TextPdfPages pages = layout_text_pages(std::move(text), wrap_width(font));
        text = Text{};
        return write_pages_as_pdf(source, folder, pages, font, nullptr);
    }
    auto fonts = embed_fonts_for(characters_shown(text_of(text)), embedded_family(font));
    // The error is unwrapped by hand rather than passed straight up, so that the message can name
    // the source file.
    if (!fonts) return error("Couldn't convert " + file_name_or_default(source) + ": " + fonts.error() + ".");
    const TextPdfPages pages = layout_text_pages(std::move(text), wrap_width(font), *fonts);
    text = Text{};
    // The pointer refers to the local result, which lives until the call returns.
    return write_pages_as_pdf(source, folder, pages, font, &*fonts);
}

}  // namespace

std::vector<std::uint8_t> write_text_pdf_bytes(const TextPdfPages& pages, std::string_view base_font) {
    // Failure can come only from the callback, and this one always succeeds, so the status is
    // dropped. No font set is passed, so each byte of a line is read as one WinAnsiEncoding
    // character.
    std::vector<std::uint8_t> bytes;
    (void)write_text_pdf(pages, base_font, nullptr, [&](std::string_view piece) -> Status {
        bytes.insert(bytes.end(), piece.begin(), piece.end());
        return {};
    });
    return bytes;
}

Result<std::filesystem::path> convert_text_to_pdf(const std::filesystem::path& source,
                                                  const std::filesystem::path& folder, TextPdfFont font) {
    auto contents = CV_TRY(read_text_file_contents(source));
    contents.normalize_newlines();
    CV_TRY(refuse_blank_text(source, contents.text()));
    // The contents are moved only after the blank check has finished with its view of them.
    return write_text_as_pdf(source, folder, std::move(contents), font);
}

Result<std::filesystem::path> convert_docx_to_pdf(const std::filesystem::path& source,
                                                  const std::filesystem::path& folder) {
    auto text = CV_TRY(read_docx_text(source));
    CV_TRY(refuse_blank_text(source, text));
    return write_text_as_pdf(source, folder, std::move(text), TextPdfFont::Proportional);
}

}  // namespace corvalind
