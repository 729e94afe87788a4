#pragma once
// A PDF converted to text, a Word document, or one picture per page.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/progress.hpp"
#include "base/result.hpp"
#include "base/target_label.hpp"
#include "convert/image_encoders.hpp"
#include "convert/picture.hpp"
#include "pdf_tools/pdf_binding.hpp"
#include "pdf_tools/pdf_page_render.hpp"

namespace corvalind {

using OutputPaths = std::vector<std::filesystem::path>;

// Targets "TXT", "DOCX", "PNG" and "JPG" (any letter case). Outputs go
// beside the source; several pages become "{stem} pages/page-001.png" ...
Result<OutputPaths> convert_pdf_document(const std::filesystem::path& source, const TargetLabel& target,
                                         const ProgressCallback& progress);

// One text per page, in page order.
Result<std::vector<std::string>> extract_pdf_page_texts(const std::filesystem::path& path);

inline constexpr std::uint8_t k_pdf_page_jpeg_quality = 90;

// JPEG at quality 90, else PNG.
Result<EncodedBytes> encode_pdf_page_image(const Picture& page, bool jpeg);
// The JPEG bytes encode_pdf_page_image makes of the same page, written to
// `fd` as they are encoded.
Status write_pdf_page_jpeg(const PdfPageRows& page, int fd);

// Every page as "page-{:03}.{ext}" in `folder`; progress after each page.
// Pages are rendered, encoded and written on a few workers, which share one
// renderer (a render view and a picture kept from page to page) per CPU the
// process may use, four at most: a worker hands its renderer back once the
// page is encoded, before the file is flushed. Progress is reported on the
// calling thread, in page order. The
// bytes are those of rendering and encoding the pages one by one. The first
// failing page ends the run with its error; pages written before it stay
// for the caller to remove, none after it is left.
Result<OutputPaths> render_pdf_pages_to_folder(const LoadedPdf& doc, bool jpeg, const std::filesystem::path& source,
                                               const std::filesystem::path& folder, std::string_view extension,
                                               const ProgressCallback& progress, int page_count);

}  // namespace corvalind
