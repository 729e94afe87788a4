#pragma once
// Encoders from a Picture to the complete bytes of a file. None of them
// writes metadata; transparency that a format cannot hold becomes white.

#include <cstdint>
#include <functional>
#include <vector>

#include "base/result.hpp"
#include "convert/picture.hpp"

namespace corvalind {

using EncodedBytes = std::vector<std::uint8_t>;

// The picture's own layout at 8 or 16 bits; float layouts are refused.
Result<EncodedBytes> encode_png_bytes(const Picture& picture);
// The rows that `rows(y, into)` fills in, as a PNG with adaptive filters, written straight to a descriptor a
// strip of rows at a time: no whole picture or file is held. Deflated as encode_png_bytes does (fastest level)
// or, with `Runs`, by runs of bytes alone: on a photo a fifth smaller and half the time, on drawn pictures
// with repeated shapes larger. Several strips are encoded at once, so `rows` is called from several threads;
// the bytes do not depend on that. Fails with the encoder's or the system's text.
using PictureRowFiller = std::function<void(std::uint32_t y, std::uint8_t* into)>;
enum class PngDeflate { Fastest, Runs };
Status write_png_file(std::uint32_t width, std::uint32_t height, PixelLayout layout, const PictureRowFiller& rows,
                      int fd, PngDeflate deflate = PngDeflate::Fastest);
// Baseline, Y Cb Cr all sampled 1 x 1, the standard tables scaled for `quality` (0 counts as 1).
Result<EncodedBytes> encode_jpeg_bytes(const Picture& picture, std::uint8_t quality);
// Lossy WebP at `quality` (0 to 100); other layouts are converted to 8-bit RGB or RGBA first.
Result<EncodedBytes> encode_webp_lossy_bytes(const Picture& picture, float quality);
// The same bytes, the picture freed as soon as the encoder holds its own form of it.
Result<EncodedBytes> encode_webp_lossy_bytes(Picture&& picture, float quality);
// The same bytes from a picture handed over in strips: `strips(y, count)` answers rows [y, y + count) in
// `layout`, in turn from the top, an even count but for the last. No whole picture is held beside the encoder's.
using WebPStripSource = std::function<Picture(std::uint32_t y, std::uint32_t count)>;
Result<EncodedBytes> encode_webp_lossy_strips(std::uint32_t width, std::uint32_t height, PixelLayout layout,
                                              float quality, const WebPStripSource& strips);
// The same bytes written to a descriptor as the encoder makes them: no copy of the file is held in memory.
// Fails with the encoder's or the system's text.
Status write_webp_lossy_strips(std::uint32_t width, std::uint32_t height, PixelLayout layout, float quality,
                               const WebPStripSource& strips, int fd);
Result<EncodedBytes> encode_avif_bytes(const Picture& picture);
// The picture's own layout where TIFF holds it, LZW compressed.
Result<EncodedBytes> encode_tiff_bytes(const Picture& picture);
// 24-bit RGB, transparency flattened onto white.
Result<EncodedBytes> encode_bmp_bytes(const Picture& picture);
// 32-bit BGRA with the channel masks when the layout has alpha, else as encode_bmp_bytes.
Result<EncodedBytes> encode_bmp_keeping_alpha_bytes(const Picture& picture);
// The same file written straight to a descriptor, a row at a time: no copy of the picture or of the file is
// held in memory.
Status write_bmp_file(const Picture& picture, int fd);
// One 256 x 256 RGBA PNG entry, the picture scaled to fit and centred.
Result<EncodedBytes> encode_ico_256_bytes(const Picture& picture);
// One RGBA PNG entry at the picture's own size; a side over 256 is refused.
Result<EncodedBytes> encode_ico_own_size_bytes(const Picture& picture);
// Lossless WebP from 8-bit RGBA; colours under transparent pixels are kept exactly.
Result<EncodedBytes> encode_webp_lossless_bytes(const Picture& picture);
// One frame; 8-bit RGBA reduced to a palette, alpha below 128 transparent.
Result<EncodedBytes> encode_gif_bytes(const Picture& picture);

}  // namespace corvalind
