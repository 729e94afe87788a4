/*
 * Binds a C plugin at run time and wraps its raw handles in move-only C++ owners. The first
 * request builds one static record holding the load outcome and a table of function pointers, and
 * later calls go through that table. Opening or creating a document checks the outcome first;
 * page, view and save functions rely on already having a handle from such a document. Status codes
 * become error texts, and output arrives through callbacks that append to a caller's buffer.
 * Closing runs through the same lock as other calls, while drawing on a render view skips it.
 */
#include "pdf_tools/pdf_binding.hpp"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <mutex>
#include <utility>

#include "base/file_names.hpp"
#include "base/missing_support.hpp"
#include "base/output_files.hpp"
#include "base/resources_dir.hpp"
#include "base/utf8.hpp"
#include "pdf_tools/engine/pdf_engine_abi.h"

namespace corvalind {

namespace fs = std::filesystem;

namespace {

// One pointer field per line of the export list, typed from the header's own declaration. For
// example, cvpdf_page_count gives a field of type int (*)(cvpdf_document*). The leading :: is
// needed because the field has the same name as the function it points to.
struct EngineTable {
#define CVPDF_EXPORT(name) decltype(&::name) name = nullptr;
#include "pdf_tools/engine/pdf_engine_exports.def"
#undef CVPDF_EXPORT
};

// The pointers in the table may be called only when state.ready is true; after a failed load they
// are null.
struct BoundEngine {
    PdfiumLoadState state;
    EngineTable table;
};

// A valid CORVALIND_PDFIUM_DIR decides alone: if the module isn't there, the load fails without
// trying the resources folder. Only an unset or non-UTF-8 value falls back.
fs::path engine_library_path() {
    const char* dir = std::getenv("CORVALIND_PDFIUM_DIR");
    if (dir && is_valid_utf8(dir)) {
        // An empty value means the current directory; "./" keeps dlopen off the library search path.
        if (*dir == '\0') return fs::path(".") / CVPDF_MODULE_FILE_NAME;
        return fs::path(dir) / CVPDF_MODULE_FILE_NAME;
    }
    return resources_dir() / CVPDF_MODULE_FILE_NAME;
}

// Binds every export by name; one missing export, or another interface
// version, fails the whole load. The module is never unloaded once bound.
BoundEngine load_engine() {
    BoundEngine bound;
    const fs::path path = engine_library_path();
    struct stat st {};
    // Checked before dlopen so that an absent module gets its own "not found" text.
    if (::stat(path.c_str(), &st) != 0) {
        bound.state.failure = CVPDF_MODULE_FILE_NAME + std::string(" not found at ") + path.string();
        return bound;
    }
    auto failed = [&](const std::string& why) {
        bound.state.failure = "PDF module load failed at " + path.string() + ": " + why;
        // Pointers bound so far would lead into a module that is being given up, so the table goes
        // back to nulls.
        bound.table = {};
        return bound;
    };
    // RTLD_NOW makes unresolved symbols fail here and not in the middle of a later call.
    // RTLD_LOCAL keeps the module's symbols from being used to resolve libraries loaded
    // afterwards.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* why = ::dlerror();
        return failed(why ? why : "unknown error");
    }
    std::string missing;
// Expands the same list that declared the fields, so fields and looked-up symbols can't drift
// apart. The first absent name is kept for the failure text.
#define CVPDF_EXPORT(name)                                                          \
    bound.table.name = reinterpret_cast<decltype(&::name)>(::dlsym(module, #name)); \
    if (!bound.table.name && missing.empty()) missing = #name;
#include "pdf_tools/engine/pdf_engine_exports.def"
#undef CVPDF_EXPORT
    if (!missing.empty()) {
        ::dlclose(module);
        return failed("missing export " + missing);
    }
    // Must follow the check for missing exports, because it already calls through the table.
    if (bound.table.cvpdf_abi_version() != CVPDF_ABI_VERSION) {
        ::dlclose(module);
        return failed("interface version " + std::to_string(bound.table.cvpdf_abi_version()));
    }
    // Set last, so every early return above leaves ready false.
    bound.state.ready = true;
    return bound;
}

const BoundEngine& engine() {
    // The language runs this initialiser once, even with concurrent first callers. A failure is
    // stored too, so there is no second attempt within the process.
    static const BoundEngine bound = load_engine();
    return bound;
}

std::mutex& engine_lock() {
    static std::mutex lock;
    return lock;
}

// One engine call under the process-wide lock. Only reached after
// require_pdfium succeeded for the document at hand.
template <class Fn, class... Args>
auto call(Fn EngineTable::*fn, Args&&... args) {
    // Fetched before locking, so a first-time load doesn't run under the engine lock. The lock
    // isn't recursive: a writer callback runs while it is held and must not come back through
    // call().
    const EngineTable& table = engine().table;
    std::lock_guard<std::mutex> hold(engine_lock());
    return (table.*fn)(std::forward<Args>(args)...);
}

// The engine calls made outside the lock: a render view's own drawing.
template <class Fn, class... Args>
auto call_unlocked(Fn EngineTable::*fn, Args&&... args) {
    // The table is const once built, so threads can read it together without the lock.
    return (engine().table.*fn)(std::forward<Args>(args)...);
}

// Callers zero the error struct first, so an empty message means the engine wrote none. A call
// that answers CVPDF_OK but gives no handle then reads "PDF engine error 0".
std::string describe(const cvpdf_error& err, int code) {
    if (err.message[0]) return err.message;
    return "PDF engine error " + std::to_string(code);
}

// The engine may deliver output in several blocks, so each is added at the end. Answering 0 tells
// it the block was taken.
int append_bytes(void* context, const void* data, size_t size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
    return 0;
}

int append_text(void* context, const void* data, size_t size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), size);
    return 0;
}

}  // namespace

const PdfiumLoadState& pdfium_load_state() { return engine().state; }

Status require_pdfium() {
    if (!pdfium_load_state().ready) return error(std::string(k_pdf_missing_text));
    return {};
}

LoadedPdf::LoadedPdf(LoadedPdf&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)), m_save_version(other.m_save_version) {}

LoadedPdf& LoadedPdf::operator=(LoadedPdf&& other) noexcept {
    // Without this test, self-assignment would close the document and leave the object empty.
    if (this != &other) {
        close_pdf_document(*this);
        m_handle = std::exchange(other.m_handle, nullptr);
        m_save_version = other.m_save_version;
    }
    return *this;
}

LoadedPdf::~LoadedPdf() { close_pdf_document(*this); }

LoadedPdfPage::LoadedPdfPage(LoadedPdfPage&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)), m_index(other.m_index) {}

LoadedPdfPage& LoadedPdfPage::operator=(LoadedPdfPage&& other) noexcept {
    if (this != &other) {
        close_pdf_page(*this);
        m_handle = std::exchange(other.m_handle, nullptr);
        m_index = other.m_index;
    }
    return *this;
}

LoadedPdfPage::~LoadedPdfPage() { close_pdf_page(*this); }

void close_pdf_document(LoadedPdf& doc) {
    // The handle is cleared before the engine call, which makes a repeated close harmless. A null
    // handle makes no call at all, so empty objects can be destroyed even when the module failed
    // to load.
    if (cvpdf_document* handle = std::exchange(doc.m_handle, nullptr)) call(&EngineTable::cvpdf_close_document, handle);
}

void close_pdf_page(LoadedPdfPage& page) {
    if (cvpdf_page* handle = std::exchange(page.m_handle, nullptr)) call(&EngineTable::cvpdf_close_page, handle);
}

Result<LoadedPdf> open_pdf_with_pdfium(const fs::path& path) {
    CV_TRY(require_pdfium());
    cvpdf_document* handle = nullptr;
    cvpdf_error err{};
    const int code = call(&EngineTable::cvpdf_open_file, path.c_str(), &handle, &err);
    if (code == CVPDF_ERR_PASSWORD)
        return error("Couldn't read " + file_name_or_default(path) + ": it's password-protected.");
    // Every failure other than a password gets the damaged text, including a file that can't be
    // opened.
    if (code != CVPDF_OK || !handle) return error(damaged_pdf_error_message(path));
    return LoadedPdf(handle, 0);
}

Result<LoadedPdf> create_empty_pdf_document() {
    CV_TRY(require_pdfium());
    cvpdf_document* handle = nullptr;
    cvpdf_error err{};
    const int code = call(&EngineTable::cvpdf_create_document, &handle, &err);
    if (code != CVPDF_OK || !handle) return error(describe(err, code));
    return LoadedPdf(handle, 17);
}

int pdf_page_count(const LoadedPdf& doc) { return call(&EngineTable::cvpdf_page_count, doc.handle()); }

// No load check here: a document with a handle exists only after require_pdfium succeeded.
Result<LoadedPdfPage> load_pdf_page(const LoadedPdf& doc, int index) {
    cvpdf_page* handle = nullptr;
    cvpdf_error err{};
    const int code = call(&EngineTable::cvpdf_load_page, doc.handle(), index, &handle, &err);
    if (code != CVPDF_OK || !handle) return error(describe(err, code));
    return LoadedPdfPage(handle, index);
}

PdfPageSize pdf_page_size(const LoadedPdfPage& page) {
    PdfPageSize size;
    cvpdf_error err{};
    // The status is dropped; a size the engine leaves unwritten stays 0 x 0.
    call(&EngineTable::cvpdf_page_size, page.handle(), &size.width, &size.height, &err);
    return size;
}

Result<std::string> pdf_page_text(const LoadedPdfPage& page) {
    std::string text;
    cvpdf_error err{};
    const int code = call(&EngineTable::cvpdf_page_text, page.handle(), append_text, &text, &err);
    if (code != CVPDF_OK) return error(describe(err, code));
    // Text that isn't valid UTF-8 becomes an empty result, not an error.
    if (!is_valid_utf8(text)) text.clear();
    return text;
}

Status render_pdf_page_into(const LoadedPdfPage& page, Picture& rgb) {
    // The engine writes three bytes per pixel in R G B order, so another layout would not match
    // the buffer.
    if (rgb.layout != PixelLayout::Rgb8) return error("the page bitmap must be 8-bit RGB");
    cvpdf_error err{};
    const int code = call(&EngineTable::cvpdf_render_page, page.handle(), int(rgb.width), int(rgb.height),
                          rgb.samples.data(), rgb.row_bytes(), &err);
    if (code != CVPDF_OK) return error(describe(err, code));
    return {};
}

PdfRenderView::PdfRenderView(PdfRenderView&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}

PdfRenderView& PdfRenderView::operator=(PdfRenderView&& other) noexcept {
    if (this != &other) {
        // The old view moves into a local whose destructor closes it at the end of this block,
        // after the new handle is in place.
        PdfRenderView old(std::move(*this));
        m_handle = std::exchange(other.m_handle, nullptr);
    }
    return *this;
}

PdfRenderView::~PdfRenderView() {
    if (m_handle) call(&EngineTable::cvpdf_close_render_view, m_handle);
}

Result<PdfRenderView> open_pdf_render_view(const LoadedPdf& doc) {
    cvpdf_render_view* handle = nullptr;
    cvpdf_error err{};
    const int code = call(&EngineTable::cvpdf_open_render_view, doc.handle(), &handle, &err);
    if (code != CVPDF_OK || !handle) return error(describe(err, code));
    return PdfRenderView(handle);
}

// The const reference doesn't permit sharing: with no lock taken, the caller must keep each view
// to one thread at a time.
Status render_pdf_view_page_into(const PdfRenderView& view, int index, Picture& rgb) {
    if (rgb.layout != PixelLayout::Rgb8) return error("the page bitmap must be 8-bit RGB");
    cvpdf_error err{};
    const int code = call_unlocked(&EngineTable::cvpdf_render_view_page, view.handle(), index, int(rgb.width),
                                   int(rgb.height), rgb.samples.data(), rgb.row_bytes(), &err);
    if (code != CVPDF_OK) return error(describe(err, code));
    return {};
}

Result<PdfPageRows> render_pdf_view_page_rows(const PdfRenderView& view, int index, std::uint32_t width,
                                              std::uint32_t height) {
    PdfPageRows rows;
    cvpdf_error err{};
    const int code = call_unlocked(&EngineTable::cvpdf_render_view_page_rows, view.handle(), index, int(width),
                                   int(height), &rows.data, &rows.stride, &err);
    if (code != CVPDF_OK || !rows.data) return error(describe(err, code));
    // The engine reports only the address and stride, so the size is copied from the request. Step
    // by stride, not by width: 800 pixels fill 2400 bytes, but a row may be longer.
    rows.width = width;
    rows.height = height;
    return rows;
}

// When appending, dest_index must grow with the document: with 3 pages in dest, the next imports
// go to 3, then 4.
Status import_pdf_page(LoadedPdf& dest, const LoadedPdf& source, int source_index, int dest_index) {
    cvpdf_error err{};
    const int code =
        call(&EngineTable::cvpdf_import_page, dest.handle(), source.handle(), source_index, dest_index, &err);
    if (code != CVPDF_OK) return error(describe(err, code));
    return {};
}

// Page size and pixel size are independent: 1700 x 2200 pixels on a 612 x 792 point page come out
// at 200 pixels per inch.
Status append_jpeg_pdf_page(LoadedPdf& dest, float width, float height, std::span<const std::uint8_t> jpeg,
                            std::uint32_t pixel_width, std::uint32_t pixel_height) {
    cvpdf_error err{};
    const int code = call(&EngineTable::cvpdf_append_jpeg_page, dest.handle(), width, height, jpeg.data(), jpeg.size(),
                          int(pixel_width), int(pixel_height), &err);
    if (code != CVPDF_OK) return error(describe(err, code));
    return {};
}

Result<std::vector<std::uint8_t>> save_pdf_document_to_bytes(const LoadedPdf& doc) {
    std::vector<std::uint8_t> bytes;
    cvpdf_error err{};
    // The stored version decides the output: 17 for created documents, 0 for opened ones.
    const int code = call(&EngineTable::cvpdf_save, doc.handle(), doc.save_version(), append_bytes, &bytes, &err);
    if (code != CVPDF_OK) return error(describe(err, code));
    return bytes;
}

Result<fs::path> save_pdf_document_next_to_source(const fs::path& folder, const std::string& stem,
                                                  const LoadedPdf& doc) {
    // The whole file is built in memory first, so an engine failure returns before anything is
    // written to the folder.
    auto bytes = save_pdf_document_to_bytes(doc);
    if (!bytes) return error("Couldn't write " + stem + ".pdf: " + bytes.error());
    return write_output_file(folder, stem, "pdf", std::span<const std::uint8_t>(*bytes));
}

std::string damaged_pdf_error_message(const fs::path& path) { return damaged_file_message(path); }

std::string read_error_message(const fs::path& path, const std::string& description) {
    return "Couldn't read " + file_name_or_default(path) + ": " + description;
}

}  // namespace corvalind
