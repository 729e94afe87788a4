/*
 * Fetches a picture through the cache, capped to an edge length, and encodes it in memory; saving
 * runs that same step and then writes the bytes out. A failure at either step is returned to the
 * caller.
 */
#include "imagefx/compress.hpp"

#include <algorithm>

#include "base/file_names.hpp"
#include "base/output_files.hpp"
#include "imagefx/picture_cache.hpp"

namespace corvalind {

namespace {

constexpr std::uint32_t k_webp_max_side = 16383;

}  // namespace

Result<CompressedImage> compress_image_bytes(const std::filesystem::path& path, std::uint8_t quality,
                                             std::uint32_t max_edge) {
    auto picture = cached_capped_picture(path, max_edge);
    CV_TRY(picture);
    const Picture& p = **picture;
    const std::uint8_t q = std::min<std::uint8_t>(quality, 100);
    // The layout decides, not the pixels: a fully opaque picture in a layout with alpha still
    // becomes WebP.
    if (!has_alpha(p.layout)) {
        auto jpeg = encode_jpeg_bytes(p, q);
        CV_TRY(jpeg);
        return CompressedImage{std::move(jpeg).value(), "jpg"};
    }
    if (p.width > k_webp_max_side || p.height > k_webp_max_side) return error(std::string(k_compress_too_large));
    auto webp = encode_webp_lossy_bytes(p, float(q));
    CV_TRY(webp);
    return CompressedImage{std::move(webp).value(), "webp"};
}

Result<std::filesystem::path> save_compressed_image(const std::filesystem::path& path, std::uint8_t quality,
                                                    std::uint32_t max_edge) {
    auto compressed = compress_image_bytes(path, quality, max_edge);
    CV_TRY(compressed);
    // The extension follows the encoding, not the source: "a.png" without alpha is saved as "a
    // Compressed.jpg".
    return write_output_file(output_folder_of(path), file_stem_or_file(path) + " Compressed", compressed->ext,
                             compressed->bytes);
}

}  // namespace corvalind
