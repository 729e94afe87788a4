#include "pdf_tools/pdf_conversions.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>
#include <thread>

#include "base/ordered_pipeline.hpp"
#include "base/output_files.hpp"
#include "base/text_case.hpp"
#include "base/file_names.hpp"
#include "base/worker_fanout.hpp"
#include "text_formats/docx_builder.hpp"

namespace corvalind {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t k_max_page_encoders = 4;

void report(const ProgressCallback& progress, float fraction) {
    if (progress) progress(fraction);
}

std::uint32_t rounded_side(double v) {
    const double r = std::round(v);  // halves away from zero
    if (!(r >= 1)) return 1;
    if (r > double(std::numeric_limits<std::int32_t>::max())) return std::uint32_t(std::numeric_limits<std::int32_t>::max());
    return std::uint32_t(r);
}

// Beside the thread that renders; more would wait for it, as a page renders in about a quarter of its PNG encode.
std::size_t page_encoder_count() {
    const unsigned cores = usable_cores();
    return std::clamp<std::size_t>(cores > 1 ? cores - 1 : 1, 1, k_max_page_encoders);
}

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
                                        std::string_view target, const ProgressCallback& progress) {
    const bool jpeg = ascii_upper(target) == "JPG";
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
    auto pages_folder = create_free_folder_next_to(folder, stem + " pages");
    CV_TRY(pages_folder);
    auto outputs = render_pdf_pages_to_folder(*doc, jpeg, source, *pages_folder, extension, progress, count);
    if (!outputs) {
        std::error_code ignored;
        fs::remove_all(*pages_folder, ignored);
    }
    return outputs;
}

}  // namespace

std::optional<PdfPixelSize> pdf_page_pixel_size(float width_pt, float height_pt, double dpi) {
    auto usable = [](float side) { return std::isfinite(side) && side >= 1.0f && side <= 1'000'000.0f; };
    if (!usable(width_pt) || !usable(height_pt)) return std::nullopt;
    const double wp = double(width_pt) * dpi / 72.0, hp = double(height_pt) * dpi / 72.0;
    const double scale = std::min(6000.0 / std::max(wp, hp), 1.0);
    return PdfPixelSize{rounded_side(wp * scale), rounded_side(hp * scale)};
}

Result<Picture> render_pdf_page_to_image(const LoadedPdfPage& page, const fs::path& source, double dpi) {
    const PdfPageSize points = pdf_page_size(page);
    const auto pixels = pdf_page_pixel_size(points.width, points.height, dpi);
    if (!pixels) return error(damaged_pdf_error_message(source));
    // A rendered page writes every pixel, and a failed one is thrown away.
    Picture picture = make_picture_unfilled(pixels->width, pixels->height, PixelLayout::Rgba8);
    CV_TRY(render_pdf_page_into(page, picture));
    return picture;
}

Result<EncodedBytes> encode_pdf_page_image(const Picture& page, bool jpeg) {
    return jpeg ? encode_jpeg_bytes(page, 90) : encode_png_bytes(page);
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
    // The engine renders one page at a time under its lock on this thread;
    // the encodes, about four fifths of the time for PNG, run on a few
    // workers meanwhile. Files are written here, in page order, as are the
    // progress reports; only workers + 1 pages are alive at once.
    OutputPaths outputs;
    const auto render = [&](std::size_t i) -> Result<Picture> {
        auto page = load_pdf_page(doc, int(i));
        CV_TRY(page);
        auto picture = render_pdf_page_to_image(*page, source);
        close_pdf_page(*page);
        return picture;
    };
    const auto encode = [jpeg](std::size_t, Picture rendered) { return encode_pdf_page_image(rendered, jpeg); };
    const auto write = [&](std::size_t i, EncodedBytes bytes) -> Status {
        fs::path path = folder / page_file_name(int(i) + 1, extension);
        CV_TRY(write_file_atomically(path, std::span<const std::uint8_t>(bytes)));
        outputs.push_back(std::move(path));
        report(progress, float(outputs.size()) / float(page_count));
        return {};
    };
    CV_TRY(run_ordered_pipeline(std::size_t(std::max(page_count, 0)), page_encoder_count(), render, encode, write));
    return outputs;
}

Result<OutputPaths> convert_pdf_document(const fs::path& source, std::string_view target,
                                         const ProgressCallback& progress) {
    const fs::path folder = output_folder_of(source);
    const std::string stem = file_stem_or_file(source);
    const std::string upper = ascii_upper(target);
    if (upper == "TXT") return convert_to_text(source, folder, stem, progress);
    if (upper == "DOCX") return convert_to_docx(source, folder, stem, progress);
    if (upper == "PNG" || upper == "JPG") return convert_to_pictures(source, folder, stem, target, progress);
    return error("can't convert pdf to " + std::string(target));
}

}  // namespace corvalind
