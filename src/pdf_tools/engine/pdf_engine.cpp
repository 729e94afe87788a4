// The PDF engine module: poppler reads, extracts text and renders; qpdf
// builds new documents (empty documents, page import, JPEG pages) and saves.
// An opened document gets its qpdf view only when a page is imported from it.

#include "pdf_tools/engine/pdf_engine_abi.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#define CVPDF_API extern "C" __attribute__((visibility("default")))

struct cvpdf_document {
    std::string path;                            // empty for a created document
    std::unique_ptr<poppler::document> reader;   // opened documents only
    std::shared_ptr<QPDF> writer;                // created documents; opened ones once imported from
    std::vector<std::shared_ptr<QPDF>> sources;  // imported pages read their streams from these at save
};

struct cvpdf_page {
    std::unique_ptr<poppler::page> page;
};

namespace {

int fail(cvpdf_error* err, int code, const std::string& message) {
    if (err) std::snprintf(err->message, sizeof err->message, "%s", message.c_str());
    return code;
}

// A failed write callback ends qpdf's output through this.
struct WriteRefused : std::exception {
    const char* what() const noexcept override { return "writing the output failed"; }
};

class CallbackPipeline : public Pipeline {
public:
    CallbackPipeline(cvpdf_write_fn write, void* context) : Pipeline("cvpdf output", nullptr), m_write(write), m_context(context) {}
    void write(unsigned char const* data, size_t len) override {
        if (len && m_write(m_context, data, len) != 0) throw WriteRefused();
    }
    void finish() override {}

private:
    cvpdf_write_fn m_write;
    void* m_context;
};

void quiet_poppler_once() {
    static std::once_flag once;
    std::call_once(once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

// Runs a qpdf step, turning its exceptions into status codes.
template <class Step>
int guarded(cvpdf_error* err, int code_on_exception, Step&& step) {
    try {
        return step();
    } catch (const WriteRefused& e) {
        return fail(err, CVPDF_ERR_WRITE, e.what());
    } catch (const std::exception& e) {
        return fail(err, code_on_exception, e.what());
    } catch (...) {
        return fail(err, code_on_exception, "unexpected failure in the PDF engine");
    }
}

std::shared_ptr<QPDF> new_empty_qpdf() {
    auto pdf = std::make_shared<QPDF>();
    pdf->setSuppressWarnings(true);
    pdf->emptyPDF();
    return pdf;
}

// The qpdf view of an opened document, made on first use.
QPDF& writer_of(cvpdf_document* doc) {
    if (!doc->writer) {
        auto pdf = std::make_shared<QPDF>();
        pdf->setSuppressWarnings(true);
        pdf->processFile(doc->path.c_str());
        doc->writer = std::move(pdf);
    }
    return *doc->writer;
}

bool rotated_sideways(const poppler::page& page) {
    const auto o = page.orientation();
    return o == poppler::page::landscape || o == poppler::page::seascape;
}

// PDF numbers without exponent, trailing zeros trimmed.
std::string pdf_number(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4f", v);
    std::string s = buf;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

}  // namespace

CVPDF_API int cvpdf_abi_version(void) { return CVPDF_ABI_VERSION; }

CVPDF_API int cvpdf_open_file(const char* path, cvpdf_document** out, cvpdf_error* err) {
    *out = nullptr;
    quiet_poppler_once();
    struct stat st {};
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return fail(err, CVPDF_ERR_FILE, "the file cannot be opened");
    return guarded(err, CVPDF_ERR_FORMAT, [&] {
        std::unique_ptr<poppler::document> reader(poppler::document::load_from_file(path));
        if (!reader) return fail(err, CVPDF_ERR_FORMAT, "not a readable PDF");
        if (reader->is_locked()) return fail(err, CVPDF_ERR_PASSWORD, "the document needs a password");
        auto doc = std::make_unique<cvpdf_document>();
        doc->path = path;
        doc->reader = std::move(reader);
        *out = doc.release();
        return int(CVPDF_OK);
    });
}

CVPDF_API int cvpdf_create_document(cvpdf_document** out, cvpdf_error* err) {
    *out = nullptr;
    return guarded(err, CVPDF_ERR_UNKNOWN, [&] {
        auto doc = std::make_unique<cvpdf_document>();
        doc->writer = new_empty_qpdf();
        *out = doc.release();
        return int(CVPDF_OK);
    });
}

CVPDF_API void cvpdf_close_document(cvpdf_document* doc) {
    try {
        delete doc;
    } catch (...) {
    }
}

CVPDF_API int cvpdf_page_count(cvpdf_document* doc) {
    if (doc->reader) return doc->reader->pages();
    try {
        return int(doc->writer->getAllPages().size());
    } catch (...) {
        return 0;
    }
}

CVPDF_API int cvpdf_load_page(cvpdf_document* doc, int index, cvpdf_page** out, cvpdf_error* err) {
    *out = nullptr;
    if (!doc->reader) return fail(err, CVPDF_ERR_PAGE, "the pages of a new document cannot be read");
    if (index < 0 || index >= doc->reader->pages()) return fail(err, CVPDF_ERR_PAGE, "page index out of range");
    return guarded(err, CVPDF_ERR_PAGE, [&] {
        std::unique_ptr<poppler::page> page(doc->reader->create_page(index));
        if (!page) return fail(err, CVPDF_ERR_PAGE, "the page cannot be loaded");
        *out = new cvpdf_page{std::move(page)};
        return int(CVPDF_OK);
    });
}

CVPDF_API void cvpdf_close_page(cvpdf_page* page) { delete page; }

CVPDF_API int cvpdf_page_size(cvpdf_page* page, float* width, float* height, cvpdf_error* err) {
    const poppler::rectf box = page->page->page_rect(poppler::crop_box);
    double w = std::fabs(box.width()), h = std::fabs(box.height());
    if (rotated_sideways(*page->page)) std::swap(w, h);
    *width = float(w);
    *height = float(h);
    (void)err;
    return CVPDF_OK;
}

CVPDF_API int cvpdf_page_text(cvpdf_page* page, cvpdf_write_fn write, void* context, cvpdf_error* err) {
    return guarded(err, CVPDF_ERR_PAGE, [&] {
        const poppler::byte_array utf8 =
            page->page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
        // Line ends become LF; the page's closing form feed and line ends go.
        std::string text;
        text.reserve(utf8.size());
        for (std::size_t i = 0; i < utf8.size(); ++i) {
            const char c = utf8[i];
            if (c == '\r') {
                text.push_back('\n');
                if (i + 1 < utf8.size() && utf8[i + 1] == '\n') ++i;
            } else {
                text.push_back(c);
            }
        }
        while (!text.empty() && (text.back() == '\f' || text.back() == '\n')) text.pop_back();
        if (!text.empty() && write(context, text.data(), text.size()) != 0)
            return fail(err, CVPDF_ERR_WRITE, "the text could not be taken");
        return int(CVPDF_OK);
    });
}

CVPDF_API int cvpdf_render_page(cvpdf_page* page, int width, int height, unsigned char* rgba, size_t stride,
                                cvpdf_error* err) {
    if (width < 1 || height < 1 || stride < size_t(width) * 4) return fail(err, CVPDF_ERR_UNKNOWN, "bad bitmap size");
    return guarded(err, CVPDF_ERR_PAGE, [&] {
        float w_pt = 0, h_pt = 0;
        cvpdf_page_size(page, &w_pt, &h_pt, err);
        if (!(w_pt > 0 && h_pt > 0)) return fail(err, CVPDF_ERR_PAGE, "the page has no area");
        poppler::page_renderer renderer;
        renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
        renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
        renderer.set_image_format(poppler::image::format_argb32);
        renderer.set_paper_color(0xffffffff);
        const double xres = width * 72.0 / w_pt, yres = height * 72.0 / h_pt;
        const poppler::image image = renderer.render_page(page->page.get(), xres, yres, 0, 0, width, height);
        if (!image.is_valid() || image.width() != width || image.height() != height ||
            image.format() != poppler::image::format_argb32)
            return fail(err, CVPDF_ERR_PAGE, "the page could not be rendered");
        // argb32 is native-endian 0xAARRGGBB: B G R A bytes on this machine.
        // Swapping R and B a whole pixel at a time lets the compiler vectorise
        // the loop; byte by byte it took a tenth of the render.
        const auto* src = reinterpret_cast<const unsigned char*>(image.const_data());
        const std::size_t src_stride = std::size_t(image.bytes_per_row());
        for (int y = 0; y < height; ++y) {
            const unsigned char* s = src + std::size_t(y) * src_stride;
            unsigned char* d = rgba + std::size_t(y) * stride;
            for (int x = 0; x < width; ++x, s += 4, d += 4) {
                std::uint32_t bgra;
                std::memcpy(&bgra, s, 4);
                const std::uint32_t swapped = (bgra & 0xFF00FF00u) | ((bgra >> 16) & 0xFFu) | ((bgra & 0xFFu) << 16);
                std::memcpy(d, &swapped, 4);
            }
        }
        return int(CVPDF_OK);
    });
}

CVPDF_API int cvpdf_import_page(cvpdf_document* dest, cvpdf_document* source, int source_index, int dest_index,
                                cvpdf_error* err) {
    return guarded(err, CVPDF_ERR_UNKNOWN, [&] {
        QPDF& from = source->reader ? writer_of(source) : *source->writer;
        QPDFPageDocumentHelper from_pages(from);
        const auto pages = from_pages.getAllPages();
        if (source_index < 0 || std::size_t(source_index) >= pages.size())
            return fail(err, CVPDF_ERR_PAGE, "page index out of range");
        QPDF& to = dest->reader ? writer_of(dest) : *dest->writer;
        QPDFPageDocumentHelper to_pages(to);
        const auto existing = to_pages.getAllPages();
        QPDFPageObjectHelper page = pages[std::size_t(source_index)];
        if (dest_index < 0 || std::size_t(dest_index) >= existing.size()) to_pages.addPage(page, false);
        else to_pages.addPageAt(page, true, existing[std::size_t(dest_index)]);
        auto& held = dest->sources;
        const auto& keep = source->writer;
        if (keep.get() != dest->writer.get() && std::find(held.begin(), held.end(), keep) == held.end())
            held.push_back(keep);
        return int(CVPDF_OK);
    });
}

CVPDF_API int cvpdf_append_jpeg_page(cvpdf_document* dest, float width, float height, const unsigned char* jpeg,
                                     size_t jpeg_size, int pixel_width, int pixel_height, cvpdf_error* err) {
    if (!dest->writer || dest->reader) return fail(err, CVPDF_ERR_UNKNOWN, "pages go into new documents only");
    return guarded(err, CVPDF_ERR_UNKNOWN, [&] {
        QPDF& pdf = *dest->writer;
        QPDFObjectHandle image = QPDFObjectHandle::newStream(&pdf);
        image.replaceStreamData(std::string(reinterpret_cast<const char*>(jpeg), jpeg_size),
                                QPDFObjectHandle::newName("/DCTDecode"), QPDFObjectHandle::newNull());
        QPDFObjectHandle image_dict = image.getDict();
        image_dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        image_dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
        image_dict.replaceKey("/Width", QPDFObjectHandle::newInteger(pixel_width));
        image_dict.replaceKey("/Height", QPDFObjectHandle::newInteger(pixel_height));
        image_dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
        image_dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));

        const std::string w = pdf_number(width), h = pdf_number(height);
        QPDFObjectHandle contents = QPDFObjectHandle::newStream(&pdf, "q\n" + w + " 0 0 " + h + " 0 0 cm\n/Im0 Do\nQ\n");

        QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
        xobjects.replaceKey("/Im0", image);
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/XObject", xobjects);
        QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
        page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
        page.replaceKey("/MediaBox", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, width, height)));
        page.replaceKey("/Resources", resources);
        page.replaceKey("/Contents", contents);
        QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
        return int(CVPDF_OK);
    });
}

CVPDF_API int cvpdf_save(cvpdf_document* doc, int version, cvpdf_write_fn write, void* context, cvpdf_error* err) {
    return guarded(err, CVPDF_ERR_UNKNOWN, [&] {
        QPDF& pdf = doc->reader ? writer_of(doc) : *doc->writer;
        CallbackPipeline out(write, context);
        QPDFWriter writer(pdf);
        writer.setOutputPipeline(&out);
        if (version > 0) writer.forcePDFVersion(std::to_string(version / 10) + "." + std::to_string(version % 10));
        writer.write();
        return int(CVPDF_OK);
    });
}
