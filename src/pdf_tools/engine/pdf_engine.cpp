// The PDF engine module: poppler reads, extracts text and renders; qpdf
// builds new documents (empty documents, page import, JPEG pages) and saves.
// An opened document gets its qpdf view only when a page is imported from it.
//
// Pages render through poppler's own Splash renderer, not poppler-cpp's
// page_renderer: that one builds a renderer (and its font caches) for every
// page, into a new 4-byte bitmap that it then copies, and we copied again
// to swap red and blue; the render took 2.5 times pdftoppm's. A renderer
// kept per document view and drawing RGB keeps its bitmap and glyph caches
// from page to page, as pdftoppm does, and leaves one copy into the
// caller's buffer, or none where the caller reads the view's own rows.

#include "pdf_tools/engine/pdf_engine_abi.h"

#include "base/numbers.hpp"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page.h>

#include <PDFDoc.h>
#include <Page.h>
#include <SplashOutputDev.h>
#include <goo/GooString.h>
#include <splash/SplashBitmap.h>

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

// A reading of a document by poppler's core with one renderer, whose bitmap
// and caches live from page to page.
struct cvpdf_render_view {
    std::unique_ptr<PDFDoc> doc;
    std::unique_ptr<SplashOutputDev> renderer;
};

struct cvpdf_document {
    std::string path;  // empty for a created document
    std::unique_ptr<poppler::document> reader;  // opened documents only
    // Made on the first render, and gone before `reader`: poppler's global
    // settings, which the view uses, live while poppler-cpp has a document.
    std::unique_ptr<cvpdf_render_view> own_view;
    std::shared_ptr<QPDF> writer;  // created documents; opened ones once imported from
    std::vector<std::shared_ptr<QPDF>> sources;  // imported pages read their streams from these at save
};

struct cvpdf_page {
    std::unique_ptr<poppler::page> page;
    cvpdf_document* doc;
    int index;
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
    CallbackPipeline(cvpdf_write_fn write, void* context)
        : Pipeline("cvpdf output", nullptr), m_write(write), m_context(context) {}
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

// In points as 32-bit floats, as cvpdf_page_size answers them: the
// resolutions below come from these, and glyphs fall on the same subpixel
// positions only when they are the same numbers.
void shown_size(Page& page, float& width, float& height) {
    width = float(std::fabs(page.getCropWidth()));
    height = float(std::fabs(page.getCropHeight()));
    if (page.getRotate() == 90 || page.getRotate() == 270) std::swap(width, height);
}

// A view of `path`; its readings and renderer are those of poppler-cpp's
// page_renderer with antialiased vectors and text and no hinting, so the
// pixels are the ones that renderer drew.
int open_view(const std::string& path, std::unique_ptr<cvpdf_render_view>& out, cvpdf_error* err) {
    auto view = std::make_unique<cvpdf_render_view>();
    view->doc = std::make_unique<PDFDoc>(std::make_unique<GooString>(path));
    if (!view->doc->isOk()) return fail(err, CVPDF_ERR_FORMAT, "the document cannot be read again for rendering");
    SplashColor paper = {255, 255, 255, 255};
    view->renderer = std::make_unique<SplashOutputDev>(splashModeRGB8, 4, false, paper, true);
    view->renderer->setFontAntialias(true);
    view->renderer->setVectorAntialias(true);
    view->renderer->setFreeTypeHinting(false, false);
    view->renderer->startDoc(view->doc.get());
    out = std::move(view);
    return CVPDF_OK;
}

// Draws page `index` into the view's own bitmap, width x height RGB, kept
// from page to page: `out` is that bitmap once drawn.
int draw_on_view(cvpdf_render_view& view, int index, int width, int height, SplashBitmap*& out, cvpdf_error* err) {
    out = nullptr;
    if (width < 1 || height < 1) return fail(err, CVPDF_ERR_UNKNOWN, "bad bitmap size");
    if (index < 0 || index >= view.doc->getNumPages()) return fail(err, CVPDF_ERR_PAGE, "page index out of range");
    Page* page = view.doc->getPage(index + 1);
    if (!page) return fail(err, CVPDF_ERR_PAGE, "the page cannot be loaded");
    float w_pt = 0, h_pt = 0;
    shown_size(*page, w_pt, h_pt);
    if (!(w_pt > 0 && h_pt > 0)) return fail(err, CVPDF_ERR_PAGE, "the page has no area");
    // Resolutions that stretch the page over exactly width x height pixels.
    const double xres = width * 72.0 / w_pt, yres = height * 72.0 / h_pt;
    view.doc->displayPageSlice(view.renderer.get(), index + 1, xres, yres, 0, false, true, false, 0, 0, width, height);
    SplashBitmap* bitmap = view.renderer->getBitmap();
    if (!bitmap || bitmap->getWidth() != width || bitmap->getHeight() != height ||
        bitmap->getMode() != splashModeRGB8 || !bitmap->getDataPtr() || bitmap->getRowSize() < width * 3)
        return fail(err, CVPDF_ERR_PAGE, "the page could not be rendered");
    out = bitmap;
    return CVPDF_OK;
}

int render_on_view(cvpdf_render_view& view, int index, int width, int height, unsigned char* rgb, size_t stride,
                   cvpdf_error* err) {
    if (width < 1 || height < 1 || stride < size_t(width) * 3) return fail(err, CVPDF_ERR_UNKNOWN, "bad bitmap size");
    SplashBitmap* bitmap = nullptr;
    const int drawn = draw_on_view(view, index, width, height, bitmap, err);
    if (drawn != CVPDF_OK) return drawn;
    const auto* src = bitmap->getDataPtr();
    const std::size_t src_stride = std::size_t(bitmap->getRowSize()), row = std::size_t(width) * 3;
    for (int y = 0; y < height; ++y) std::memcpy(rgb + std::size_t(y) * stride, src + std::size_t(y) * src_stride, row);
    return CVPDF_OK;
}

// PDF numbers without exponent, trailing zeros trimmed.
std::string pdf_number(double v) {
    std::string s = corvalind::format_fixed(v, 4);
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
        *out = new cvpdf_page{std::move(page), doc, index};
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

CVPDF_API int cvpdf_render_page(cvpdf_page* page, int width, int height, unsigned char* rgb, size_t stride,
                                cvpdf_error* err) {
    return guarded(err, CVPDF_ERR_PAGE, [&] {
        cvpdf_document* doc = page->doc;
        if (!doc->own_view) {
            const int opened = open_view(doc->path, doc->own_view, err);
            if (opened != CVPDF_OK) return opened;
        }
        return render_on_view(*doc->own_view, page->index, width, height, rgb, stride, err);
    });
}

CVPDF_API int cvpdf_open_render_view(cvpdf_document* doc, cvpdf_render_view** out, cvpdf_error* err) {
    *out = nullptr;
    if (!doc->reader) return fail(err, CVPDF_ERR_PAGE, "the pages of a new document cannot be rendered");
    return guarded(err, CVPDF_ERR_FORMAT, [&] {
        std::unique_ptr<cvpdf_render_view> view;
        const int opened = open_view(doc->path, view, err);
        if (opened == CVPDF_OK) *out = view.release();
        return opened;
    });
}

CVPDF_API void cvpdf_close_render_view(cvpdf_render_view* view) { delete view; }

CVPDF_API int cvpdf_render_view_page(cvpdf_render_view* view, int index, int width, int height, unsigned char* rgb,
                                     size_t stride, cvpdf_error* err) {
    return guarded(err, CVPDF_ERR_PAGE, [&] { return render_on_view(*view, index, width, height, rgb, stride, err); });
}

CVPDF_API int cvpdf_render_view_page_rows(cvpdf_render_view* view, int index, int width, int height,
                                          const unsigned char** rgb, size_t* stride, cvpdf_error* err) {
    *rgb = nullptr;
    *stride = 0;
    return guarded(err, CVPDF_ERR_PAGE, [&] {
        SplashBitmap* bitmap = nullptr;
        const int drawn = draw_on_view(*view, index, width, height, bitmap, err);
        if (drawn != CVPDF_OK) return drawn;
        *rgb = bitmap->getDataPtr();
        *stride = std::size_t(bitmap->getRowSize());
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
        if (dest_index < 0 || std::size_t(dest_index) >= existing.size())
            to_pages.addPage(page, false);
        else
            to_pages.addPageAt(page, true, existing[std::size_t(dest_index)]);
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
        QPDFObjectHandle contents =
            QPDFObjectHandle::newStream(&pdf, "q\n" + w + " 0 0 " + h + " 0 0 cm\n/Im0 Do\nQ\n");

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
