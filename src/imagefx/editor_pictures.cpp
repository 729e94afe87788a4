#include "imagefx/editor_pictures.hpp"

#include "convert/image_load.hpp"
#include "convert/resample.hpp"
#include "imagefx/longer_side_cap.hpp"
#include "imagefx/picture_cache.hpp"

namespace corvalind {

namespace {

// Float layouts have no PNG form; 16 bits keep most of their range.
constexpr struct {
    PixelLayout from;
    PixelLayout to;
} k_page_layouts[] = {
    {PixelLayout::RgbF32, PixelLayout::Rgb16},
    {PixelLayout::RgbaF32, PixelLayout::Rgba16},
};

}  // namespace

Result<EncodedBytes> encode_page_png_bytes(const Picture& picture) {
    for (const auto& row : k_page_layouts)
        if (picture.layout == row.from) return encode_png_bytes(convert_picture(picture, row.to));
    return encode_png_bytes(picture);
}

Result<EditorPng> load_editor_preview_png(const std::filesystem::path& path) {
    auto twice_the_preview = [](std::uint32_t w, std::uint32_t h) {
        const CappedSize size = longer_side_cap_size(w, h, k_editor_preview_limit);
        return std::pair{2 * size.width, 2 * size.height};
    };
    auto loaded = CV_TRY(load_image_reduced(path, twice_the_preview));
    ReducedPicture& reduced = loaded;
    const bool whole = reduced.picture.width == reduced.full_width && reduced.picture.height == reduced.full_height;
    SharedPicture kept = whole ? std::make_shared<const Picture>(std::move(reduced.picture)) : nullptr;
    remember_decoded_picture(path, kept ? kept->layout : reduced.picture.layout, kept);

    const Picture& source = kept ? *kept : reduced.picture;
    // The preview's size comes from the full size, whatever scale the decode used.
    const CappedSize size = longer_side_cap_size(reduced.full_width, reduced.full_height, k_editor_preview_limit);
    auto png = CV_TRY(size == CappedSize{source.width, source.height}
                   ? encode_page_png_bytes(source)
                   : encode_page_png_bytes(resample(source, size.width, size.height, ResampleFilter::Lanczos3)));
    return EditorPng{std::move(png), reduced.full_width, reduced.full_height};
}

Result<EditorPng> load_image_as_capped_png(const std::filesystem::path& path) {
    auto picture = CV_TRY(cached_capped_picture(path, k_editor_full_limit));
    auto png = CV_TRY(encode_page_png_bytes(*picture));
    return EditorPng{std::move(png), picture->width, picture->height};
}

bool editor_picture_has_alpha(const std::filesystem::path& path) {
    auto layout = cached_picture_layout(path);
    return layout && has_alpha(*layout);
}

}  // namespace corvalind
