#pragma once
// A PDF page drawn into an RGB picture at a resolution, the size capped: the
// drawing that the page pictures of the conversions and the compress tool
// start from.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "base/result.hpp"
#include "convert/picture.hpp"
#include "pdf_tools/pdf_binding.hpp"

namespace corvalind {

// The rendered size of a page of w x h points at `dpi`: longer side at most
// 6000, each side rounded and at least 1. Empty unless both sides are finite
// and within 1 to 1,000,000 points.
struct PdfPixelSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
std::optional<PdfPixelSize> pdf_page_pixel_size(float width_pt, float height_pt, double dpi);

inline constexpr double k_pdf_render_dpi = 150;

// The page's rendered size, or the damaged text (naming `source`) for a page
// outside the accepted sizes.
Result<PdfPixelSize> pdf_page_rendered_size(const LoadedPdfPage& page, const std::filesystem::path& source,
                                            double dpi = k_pdf_render_dpi);

// The page over white at `dpi` as 8-bit RGB: a page drawn over opaque white
// is opaque, so it carries no alpha. `source` only names the file in messages.
Result<Picture> render_pdf_page_to_image(const LoadedPdfPage& page, const std::filesystem::path& source,
                                         double dpi = k_pdf_render_dpi);
// The same drawing into `picture`, whose buffer is kept when it already has
// the page's size: one picture serves page after page without new memory.
Status render_pdf_page_reusing(const LoadedPdfPage& page, const std::filesystem::path& source, Picture& picture,
                               double dpi = k_pdf_render_dpi);
// Page `index` of the view's document drawn the same way at `size` (from
// pdf_page_rendered_size), into `picture` kept the same way.
Status render_pdf_view_page_reusing(const PdfRenderView& view, int index, PdfPixelSize size, Picture& picture);

}  // namespace corvalind
