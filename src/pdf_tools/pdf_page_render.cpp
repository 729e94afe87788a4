/*
 * Turns a page's size in points into a capped pixel size and draws the page into a picture of that
 * size. Measuring comes first and turns away unusable pages, then the caller's picture is fitted,
 * then the binding draws into it. A loaded page is measured and drawn in one call, while drawing
 * from a view takes a size measured beforehand.
 */
#include "pdf_tools/pdf_page_render.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvalind {

namespace fs = std::filesystem;

namespace {

std::uint32_t rounded_side(double v) {
    const double r = std::round(v);  // halves away from zero
    // Negated so that NaN lands here too. A very long, thin page gets here as well: 1 x 1,000,000
    // points at 150 dpi scales to a width of about 0.006.
    if (!(r >= 1)) return 1;
    if (r > double(std::numeric_limits<std::int32_t>::max()))
        return std::uint32_t(std::numeric_limits<std::int32_t>::max());
    return std::uint32_t(r);
}

// `picture` as an RGB picture of `size`, its buffer kept when it has that
// size already. A rendered page writes every pixel, and a failed one is
// thrown away, so the samples are left unfilled.
void fit_page_picture(Picture& picture, PdfPixelSize size) {
    if (picture.width == size.width && picture.height == size.height && picture.layout == PixelLayout::Rgb8 &&
        picture.samples.size() == picture.row_bytes() * picture.height)
        return;
    picture = make_picture_unfilled(size.width, size.height, PixelLayout::Rgb8);
}

}  // namespace

std::optional<PdfPixelSize> pdf_page_pixel_size(float width_pt, float height_pt, double dpi) {
    auto usable = [](float side) {
        return std::isfinite(side) && side >= 1.0f && side <= 1'000'000.0f;
    };
    if (!usable(width_pt) || !usable(height_pt)) return std::nullopt;
    const double wp = double(width_pt) * dpi / 72.0, hp = double(height_pt) * dpi / 72.0;
    // The same factor shrinks both sides, keeping the proportions, and it never enlarges. At 150
    // dpi, 7200 x 3600 points gives 15000 x 7500, a factor of 0.4, and so 6000 x 3000.
    const double scale = std::min(6000.0 / std::max(wp, hp), 1.0);
    return PdfPixelSize{rounded_side(wp * scale), rounded_side(hp * scale)};
}

Result<PdfPixelSize> pdf_page_rendered_size(const LoadedPdfPage& page, const fs::path& source, double dpi) {
    const PdfPageSize points = pdf_page_size(page);
    const auto pixels = pdf_page_pixel_size(points.width, points.height, dpi);
    if (!pixels) return error(damaged_pdf_error_message(source));
    return *pixels;
}

Status render_pdf_page_reusing(const LoadedPdfPage& page, const fs::path& source, Picture& picture, double dpi) {
    auto pixels = pdf_page_rendered_size(page, source, dpi);
    CV_TRY(pixels);
    fit_page_picture(picture, *pixels);
    return render_pdf_page_into(page, picture);
}

Result<Picture> render_pdf_page_to_image(const LoadedPdfPage& page, const fs::path& source, double dpi) {
    Picture picture;
    CV_TRY(render_pdf_page_reusing(page, source, picture, dpi));
    return picture;
}

Status render_pdf_view_page_reusing(const PdfRenderView& view, int index, PdfPixelSize size, Picture& picture) {
    fit_page_picture(picture, size);
    return render_pdf_view_page_into(view, index, picture);
}

}  // namespace corvalind
