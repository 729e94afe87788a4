#include "pdf_tools/pdf_conversions.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "base/atomic_writes.hpp"
#include "base/file_names.hpp"
#include "base/ordered_pipeline.hpp"
#include "base/output_files.hpp"
#include "base/worker_fanout.hpp"
#include "convert/jpeg_rows.hpp"
#include "text_formats/docx_builder.hpp"

namespace corvalind {

namespace fs = std::filesystem;

namespace {

// Each renderer is a render view, whose bitmap is a page, and a picture of
// its own (about 15 MiB at 150 dpi, 250 MiB at the 6000-pixel cap): four
// bound that.
constexpr std::size_t k_max_page_renderers = 4;

// A page's file is flushed after its renderer is handed back, and the flush
// waits for the disk, not for a CPU: with two workers per renderer one draws
// while the other waits. Without them the renderers stood idle for a third
// of the run on two CPUs.
constexpr std::size_t k_workers_per_renderer = 2;

void report(const ProgressCallback& progress, float fraction) {
    if (progress) progress(fraction);
}

// One renderer per CPU this process may run on (its affinity, so that
// taskset -c 0,1 gets two); the calling thread only measures and counts.
std::size_t page_renderer_count() { return std::clamp<std::size_t>(usable_cores(), 1, k_max_page_renderers); }

// What a worker draws and encodes a page with: a view of its own, and a
// picture of its own for the pages that are not encoded from the view's
// bitmap.
struct PageRenderer {
    PdfRenderView view;
    Picture picture;
};

// Renderers handed to the workers in turn, made when none is free and fewer
// than `limit` exist; beyond that a worker waits for one to come back. Each
// is used by one thread at a time.
class PageRenderers {
public:
    PageRenderers(const LoadedPdf& doc, std::size_t limit) : m_doc(doc), m_limit(limit) {}

    Result<std::unique_ptr<PageRenderer>> take() {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait(hold, [&] { return !m_free.empty() || m_made < m_limit; });
        if (!m_free.empty()) {
            auto renderer = std::move(m_free.back());
            m_free.pop_back();
            return renderer;
        }
        ++m_made;
        hold.unlock();
        auto view = open_pdf_render_view(m_doc);
        if (!view) {
            hold.lock();
            --m_made;
            m_changed.notify_one();
            return error(view.error());
        }
        return std::make_unique<PageRenderer>(PageRenderer{std::move(*view), Picture{}});
    }

    void give_back(std::unique_ptr<PageRenderer> renderer) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_free.push_back(std::move(renderer));
        m_changed.notify_one();
    }

private:
    const LoadedPdf& m_doc;
    const std::size_t m_limit;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::size_t m_made = 0;
    std::vector<std::unique_ptr<PageRenderer>> m_free;
};

// A renderer taken for one page, handed back once the page is encoded, or
// when the page fails.
class RendererLease {
public:
    RendererLease(PageRenderers& from, std::unique_ptr<PageRenderer> held) : m_from(from), m_held(std::move(held)) {}
    RendererLease(const RendererLease&) = delete;
    RendererLease& operator=(const RendererLease&) = delete;
    ~RendererLease() { give_back(); }

    PageRenderer& operator*() const { return *m_held; }
    void give_back() {
        if (m_held) m_from.give_back(std::move(m_held));
    }

private:
    PageRenderers& m_from;
    std::unique_ptr<PageRenderer> m_held;
};

std::string page_file_name(int number, std::string_view extension) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "page-%03d.", number);
    return buf + std::string(extension);
}

// Pages' texts with one empty line between pages, nothing after the last.
Result<std::string> joined_page_texts(const fs::path& source) {
    auto texts = extract_pdf_page_texts(source);
    CV_TRY(texts);
    std::string joined;
    for (std::size_t i = 0; i < texts->size(); ++i) {
        if (i) joined += "\n\n";
        joined += (*texts)[i];
    }
    return joined;
}

Result<OutputPaths> convert_to_text(const fs::path& source, const fs::path& folder, const std::string& stem,
                                    const ProgressCallback& progress) {
    auto joined = joined_page_texts(source);
    CV_TRY(joined);
    report(progress, 0.6f);
    auto written = write_output_file(folder, stem, "txt", *joined);
    CV_TRY(written);
    report(progress, 1.0f);
    return OutputPaths{*written};
}

// The empty line between two pages' texts becomes a page break.
Result<OutputPaths> convert_to_docx(const fs::path& source, const fs::path& folder, const std::string& stem,
                                    const ProgressCallback& progress) {
    auto joined = joined_page_texts(source);
    CV_TRY(joined);
    report(progress, 0.6f);
    auto written = build_docx_from_text(folder, stem, *joined, DocxPageBreaks::AtEmptyLines);
    CV_TRY(written);
    report(progress, 1.0f);
    return OutputPaths{*written};
}

Result<OutputPaths> convert_to_pictures(const fs::path& source, const fs::path& folder, const std::string& stem,
                                        const TargetLabel& target, const ProgressCallback& progress) {
    const bool jpeg = target == "JPG";
    const std::string_view extension = jpeg ? "jpg" : "png";
    auto doc = open_pdf_with_pdfium(source);
    CV_TRY(doc);
    const int count = pdf_page_count(*doc);
    if (count < 1) return error(damaged_pdf_error_message(source));
    if (count == 1) {
        auto page = load_pdf_page(*doc, 0);
        CV_TRY(page);
        auto picture = render_pdf_page_to_image(*page, source);
        CV_TRY(picture);
        close_pdf_page(*page);
        close_pdf_document(*doc);
        auto bytes = encode_pdf_page_image(*picture, jpeg);
        CV_TRY(bytes);
        report(progress, 0.9f);
        auto written = write_output_file(folder, stem, extension, std::span<const std::uint8_t>(*bytes));
        CV_TRY(written);
        report(progress, 1.0f);
        return OutputPaths{*written};
    }
    auto pages_folder = CV_TRY(FolderOutput::create(folder, stem + " pages"));
    auto outputs =
        CV_TRY(render_pdf_pages_to_folder(*doc, jpeg, source, pages_folder.path(), extension, progress, count));
    const fs::path published = CV_TRY(pages_folder.publish());
    for (fs::path& page : outputs) page = published / page.filename();
    return outputs;
}

}  // namespace

Result<EncodedBytes> encode_pdf_page_image(const Picture& page, bool jpeg) {
    return jpeg ? encode_jpeg_bytes(page, k_pdf_page_jpeg_quality) : encode_png_bytes(page);
}

Status write_pdf_page_jpeg(const PdfPageRows& page, int fd) {
    return write_jpeg_file(
        page.width, page.height, PixelLayout::Rgb8, k_pdf_page_jpeg_quality,
        [&page](std::uint32_t y) { return page.row(y); }, fd);
}

Result<std::vector<std::string>> extract_pdf_page_texts(const fs::path& path) {
    auto doc = open_pdf_with_pdfium(path);
    CV_TRY(doc);
    const int count = pdf_page_count(*doc);
    std::vector<std::string> texts;
    texts.reserve(std::size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        // A page inside the count that cannot be read fails the file rather
        // than silently shortening the text.
        auto page = load_pdf_page(*doc, i);
        CV_TRY(page);
        auto text = pdf_page_text(*page);
        CV_TRY(text);
        texts.push_back(std::move(*text));
    }
    return texts;
}

Result<OutputPaths> render_pdf_pages_to_folder(const LoadedPdf& doc, bool jpeg, const fs::path& source,
                                               const fs::path& folder, std::string_view extension,
                                               const ProgressCallback& progress, int page_count) {
    // This thread reads each page's size in order under the engine's lock
    // (the damaged-page check). The workers render outside the lock on the
    // renderers' views, encode and write the page's file; its flush, which
    // took a third of the run on this thread alone, overlaps the others'
    // drawing, as no renderer is held while the disk is waited for. Pages
    // are counted as written here, in page order, as are the progress
    // reports; only workers + 1 pages are alive at once.
    OutputPaths outputs;
    const std::size_t renderer_count = page_renderer_count();
    PageRenderers renderers(doc, renderer_count);
    std::mutex written_lock;
    std::vector<fs::path> written_ahead;  // files the workers wrote, not yet counted here
    const auto measure = [&](std::size_t i) -> Result<PdfPixelSize> {
        auto page = load_pdf_page(doc, int(i));
        CV_TRY(page);
        return pdf_page_rendered_size(*page, source);
    };
    const auto render_and_write = [&](std::size_t i, PdfPixelSize pixels) -> Result<fs::path> {
        auto taken = renderers.take();
        CV_TRY(taken);
        RendererLease renderer(renderers, std::move(*taken));
        fs::path path = folder / page_file_name(int(i) + 1, extension);
        const auto draw_and_write = [&]() -> Status {
            // A JPEG page is encoded from the renderer's own bitmap straight into its file: a copy of
            // the page, a growing buffer and the copy after it cost more than the encoding itself.
            if (jpeg) {
                auto rows = render_pdf_view_page_rows((*renderer).view, int(i), pixels.width, pixels.height);
                CV_TRY(rows);
                return write_file_atomically(path, [&](int fd) {
                    Status encoded = write_pdf_page_jpeg(*rows, fd);
                    renderer.give_back();  // the rows are read; the file's flush follows
                    return encoded;
                });
            }
            CV_TRY(render_pdf_view_page_reusing((*renderer).view, int(i), pixels, (*renderer).picture));
            auto bytes = encode_pdf_page_image((*renderer).picture, false);
            renderer.give_back();
            CV_TRY(bytes);
            return write_file_atomically(path, std::span<const std::uint8_t>(*bytes));
        };
        CV_TRY(draw_and_write());
        std::lock_guard<std::mutex> hold(written_lock);
        written_ahead.push_back(path);
        return path;
    };
    const auto count_written = [&](std::size_t, fs::path path) -> Status {
        {
            std::lock_guard<std::mutex> hold(written_lock);
            std::erase(written_ahead, path);
        }
        outputs.push_back(std::move(path));
        report(progress, float(outputs.size()) / float(page_count));
        return {};
    };
    Status done = run_ordered_pipeline(std::size_t(std::max(page_count, 0)), renderer_count * k_workers_per_renderer,
                                       measure, render_and_write, count_written);
    if (!done) {
        // Pages after the failing one that workers had already written go again.
        std::error_code ignored;
        for (const fs::path& path : written_ahead) fs::remove(path, ignored);
        return error(done.error());
    }
    return outputs;
}

Result<OutputPaths> convert_pdf_document(const fs::path& source, const TargetLabel& target,
                                         const ProgressCallback& progress) {
    const fs::path folder = output_folder_of(source);
    const std::string stem = file_stem_or_file(source);
    if (target == "TXT") return convert_to_text(source, folder, stem, progress);
    if (target == "DOCX") return convert_to_docx(source, folder, stem, progress);
    if (target == "PNG" || target == "JPG") return convert_to_pictures(source, folder, stem, target, progress);
    return error("can't convert pdf to " + target.written());
}

}  // namespace corvalind
