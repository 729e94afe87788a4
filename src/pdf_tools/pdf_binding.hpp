#pragma once
// The process-wide binding to the PDF engine module: loaded once, every call
// into it made under one lock held for that call only, so PDF jobs on
// different threads interleave. Documents and pages are owned handles.
// The one exception is drawing a page on a render view: each view is a
// reading of its own with a renderer of its own, so pages of one document
// render on several threads at once, outside the lock.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "convert/picture.hpp"

struct cvpdf_document;
struct cvpdf_page;
struct cvpdf_render_view;

namespace corvalind {

// The outcome of the one load: ready, or failed with a text that nobody
// shows (callers only ask whether it failed).
struct PdfiumLoadState {
    bool ready = false;
    std::string failure;
};

// Loads the module on the first call (concurrent callers wait), then
// answers the stored outcome.
const PdfiumLoadState& pdfium_load_state();

// The first step of every PDF entry point: the missing-support text when
// the module could not be loaded.
Status require_pdfium();

class LoadedPdf {
public:
    LoadedPdf() = default;
    LoadedPdf(cvpdf_document* handle, int save_version) : m_handle(handle), m_save_version(save_version) {}
    LoadedPdf(LoadedPdf&& other) noexcept;
    LoadedPdf& operator=(LoadedPdf&& other) noexcept;
    LoadedPdf(const LoadedPdf&) = delete;
    LoadedPdf& operator=(const LoadedPdf&) = delete;
    ~LoadedPdf();

    cvpdf_document* handle() const { return m_handle; }
    // 0 keeps the opened file's version; 17 (PDF 1.7) for created documents.
    int save_version() const { return m_save_version; }

private:
    friend void close_pdf_document(LoadedPdf& doc);
    cvpdf_document* m_handle = nullptr;
    int m_save_version = 0;
};

class LoadedPdfPage {
public:
    LoadedPdfPage() = default;
    LoadedPdfPage(cvpdf_page* handle, int index) : m_handle(handle), m_index(index) {}
    LoadedPdfPage(LoadedPdfPage&& other) noexcept;
    LoadedPdfPage& operator=(LoadedPdfPage&& other) noexcept;
    LoadedPdfPage(const LoadedPdfPage&) = delete;
    LoadedPdfPage& operator=(const LoadedPdfPage&) = delete;
    ~LoadedPdfPage();

    cvpdf_page* handle() const { return m_handle; }
    int index() const { return m_index; }

private:
    friend void close_pdf_page(LoadedPdfPage& page);
    cvpdf_page* m_handle = nullptr;
    int m_index = 0;
};

// Opens a PDF for reading. Errors: the password-protected or the damaged
// text with the file's name.
Result<LoadedPdf> open_pdf_with_pdfium(const std::filesystem::path& path);
// Closing twice, or closing a moved-from handle, does nothing.
void close_pdf_document(LoadedPdf& doc);
void close_pdf_page(LoadedPdfPage& page);

// An empty document that saves as PDF 1.7; errors are the engine's description.
Result<LoadedPdf> create_empty_pdf_document();

int pdf_page_count(const LoadedPdf& doc);
Result<LoadedPdfPage> load_pdf_page(const LoadedPdf& doc, int index);

struct PdfPageSize {
    float width = 0;
    float height = 0;
};
// In points, as the page is shown (its own rotation applied).
PdfPageSize pdf_page_size(const LoadedPdfPage& page);

// The page's text, LF line ends; empty for a page without text.
Result<std::string> pdf_page_text(const LoadedPdfPage& page);

// Draws the page over opaque white into an Rgb8 picture of its final size,
// stretched to fill it.
Status render_pdf_page_into(const LoadedPdfPage& page, Picture& rgb);

// A render view of an opened document, for one thread at a time; the
// document must outlive it.
class PdfRenderView {
public:
    PdfRenderView() = default;
    explicit PdfRenderView(cvpdf_render_view* handle) : m_handle(handle) {}
    PdfRenderView(PdfRenderView&& other) noexcept;
    PdfRenderView& operator=(PdfRenderView&& other) noexcept;
    PdfRenderView(const PdfRenderView&) = delete;
    PdfRenderView& operator=(const PdfRenderView&) = delete;
    ~PdfRenderView();

    cvpdf_render_view* handle() const { return m_handle; }

private:
    cvpdf_render_view* m_handle = nullptr;
};

// Errors are the engine's description.
Result<PdfRenderView> open_pdf_render_view(const LoadedPdf& doc);
// Page `index` exactly as render_pdf_page_into draws it; not under the
// engine's lock, so views on other threads draw at the same time.
Status render_pdf_view_page_into(const PdfRenderView& view, int index, Picture& rgb);

// The rows of a page a view drew, in the view's own bitmap: R G B bytes,
// rows `stride` apart, valid until the view draws again or is closed.
struct PdfPageRows {
    const std::uint8_t* data = nullptr;
    std::size_t stride = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    const std::uint8_t* row(std::uint32_t y) const { return data + std::size_t(y) * stride; }
};
// The same drawing at `width` x `height` left in the view, so that the page
// is encoded from there with no copy of its own.
Result<PdfPageRows> render_pdf_view_page_rows(const PdfRenderView& view, int index, std::uint32_t width,
                                              std::uint32_t height);

// Copies page `source_index` of `source` before page `dest_index` of `dest`.
Status import_pdf_page(LoadedPdf& dest, const LoadedPdf& source, int source_index, int dest_index);

// Appends a page of `width` x `height` points showing one RGB JPEG over all of it.
Status append_jpeg_pdf_page(LoadedPdf& dest, float width, float height, std::span<const std::uint8_t> jpeg,
                            std::uint32_t pixel_width, std::uint32_t pixel_height);

// The whole saved file; the error is the engine's description.
Result<std::vector<std::uint8_t>> save_pdf_document_to_bytes(const LoadedPdf& doc);

// Saves under a free "stem.pdf" in `folder` through the partial sibling.
// Errors: the naming and writing texts, or "Couldn't write {stem}.pdf: {}".
Result<std::filesystem::path> save_pdf_document_next_to_source(const std::filesystem::path& folder,
                                                               const std::string& stem, const LoadedPdf& doc);

// "Couldn't read {name}: file is damaged." (the engine's description is dropped).
std::string damaged_pdf_error_message(const std::filesystem::path& path);
// "Couldn't read {name}: {description}".
std::string read_error_message(const std::filesystem::path& path, const std::string& description);

}  // namespace corvalind
