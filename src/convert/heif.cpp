// HEIC, HEIF and AVIF decoding through libheif: the primary image with the
// file's rotations and mirrors applied, at 8 bits, with its colour description.

#include <libheif/heif.h>

#include <cstring>
#include <memory>

#include "convert/image_decoders.hpp"

namespace corvalind {

namespace {

struct ContextCloser {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleCloser {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageCloser {
    void operator()(heif_image* i) const { heif_image_release(i); }
};

// The `colr` box: an ICC profile, or nclx primaries and transfer (libheif answers sRGB's when there is none).
ColourSpace heif_colour_space(const heif_image_handle* handle) {
    ColourSpace colour;
    // An ICC profile takes precedence over nclx. If it cannot be read, the description stays empty
    // and nclx is not tried.
    if (const std::size_t size = heif_image_handle_get_raw_color_profile_size(handle); size > 0) {
        colour.icc.resize(size);
        if (heif_image_handle_get_raw_color_profile(handle, colour.icc.data()).code != heif_error_Ok)
            colour.icc.clear();
        return colour;
    }
    heif_color_profile_nclx* nclx = nullptr;
    if (heif_image_handle_get_nclx_color_profile(handle, &nclx).code != heif_error_Ok || !nclx) return colour;
    // Converted before the nclx structure is freed. Codes that coded_colour_space does not know
    // leave the empty description.
    auto coded =
        coded_colour_space(std::uint16_t(nclx->color_primaries), std::uint16_t(nclx->transfer_characteristics));
    heif_nclx_color_profile_free(nclx);
    return coded ? std::move(*coded) : colour;
}

}  // namespace

DecodeResult decode_heif(ImageBytes bytes, const ImageDecodeLimits& limits) {
    std::unique_ptr<heif_context, ContextCloser> ctx(heif_context_alloc());
    if (!ctx) return DecodeFailure::Damaged;
    // libheif keeps reading from `bytes` itself, so they must stay in place as long as the context
    // does.
    if (heif_context_read_from_memory_without_copy(ctx.get(), bytes.data(), bytes.size(), nullptr).code !=
        heif_error_Ok)
        return DecodeFailure::Damaged;
    heif_image_handle* raw_handle = nullptr;
    if (heif_context_get_primary_image_handle(ctx.get(), &raw_handle).code != heif_error_Ok)
        return DecodeFailure::Damaged;
    // Declared after the context, so it is released before it; the decoded image below follows the
    // same order.
    std::unique_ptr<heif_image_handle, HandleCloser> handle(raw_handle);

    const bool alpha = heif_image_handle_has_alpha_channel(handle.get());
    // The layout and the chroma asked of libheif below must agree, four bytes a pixel with alpha
    // and three without, because rows are copied unconverted.
    const PixelLayout layout = alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8;
    const int w = heif_image_handle_get_width(handle.get()), h = heif_image_handle_get_height(handle.get());
    if (w <= 0 || h <= 0) return DecodeFailure::Damaged;
    // Checked on the size the file declares, before libheif spends memory and time on decoding.
    if (auto f = check_decode_limits(std::uint32_t(w), std::uint32_t(h), bytes_per_pixel(layout), limits)) return *f;

    heif_image* raw_image = nullptr;
    if (heif_decode_image(handle.get(), &raw_image, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr)
            .code != heif_error_Ok)
        return DecodeFailure::Damaged;
    std::unique_ptr<heif_image, ImageCloser> image(raw_image);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int iw = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int ih = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!plane || iw <= 0 || ih <= 0) return DecodeFailure::Damaged;
    // The decoded image's own size is what gets allocated and copied, and it need not equal the
    // declared one, so the limits are applied again.
    if (auto f = check_decode_limits(std::uint32_t(iw), std::uint32_t(ih), bytes_per_pixel(layout), limits)) return *f;
    Picture p = make_picture(std::uint32_t(iw), std::uint32_t(ih), layout);
    // Rows in the plane start `stride` bytes apart, which can be more than their pixels fill: a
    // row of five RGB pixels has 15 bytes, yet the next may start at 16. One copy of the whole
    // plane would then shift the rows.
    for (int y = 0; y < ih; ++y) std::memcpy(p.row(std::uint32_t(y)), plane + std::size_t(y) * stride, p.row_bytes());
    // The colour description is read from the file's image handle, not from the decoded pixels.
    return Decoded{std::move(p), 1, heif_colour_space(handle.get())};
}

}  // namespace corvalind
