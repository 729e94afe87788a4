// WebP through libwebp: decoding (the first frame of an animation), and
// lossy and lossless encoding through the advanced interface.

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "base/descriptor_write.hpp"
#include "convert/image_decoders.hpp"
#include "convert/image_encoders.hpp"
#include "convert/orientation.hpp"

namespace corvalind {

namespace {

int webp_exif_orientation(const WebPData& data) {
    WebPDemuxer* demux = WebPDemux(&data);
    if (!demux) return 1;
    int orientation = 1;
    WebPChunkIterator chunk;
    if (WebPDemuxGetChunk(demux, "EXIF", 1, &chunk)) {
        orientation = exif_orientation({chunk.chunk.bytes, chunk.chunk.size});
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    WebPDemuxDelete(demux);
    return orientation;
}

DecodeResult decode_first_animation_frame(const WebPData& data, const ImageDecodeLimits& limits) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return DecodeFailure::Damaged;
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (!decoder) return DecodeFailure::Damaged;
    WebPAnimInfo info;
    DecodeResult result = DecodeFailure::Damaged;
    std::uint8_t* frame = nullptr;
    int timestamp = 0;
    if (WebPAnimDecoderGetInfo(decoder, &info)) {
        if (auto f = check_decode_limits(info.canvas_width, info.canvas_height, 4, limits))
            result = *f;
        else if (WebPAnimDecoderGetNext(decoder, &frame, &timestamp)) {
            Picture p = make_picture(info.canvas_width, info.canvas_height, PixelLayout::Rgba8);
            std::memcpy(p.samples.data(), frame, p.samples.size());
            result = Decoded{std::move(p), 1};
        }
    }
    WebPAnimDecoderDelete(decoder);
    return result;
}

// Where the encoder's bytes go as it makes them: held in memory, or written to a descriptor.
struct WebPSink {
    EncodedBytes* bytes = nullptr;
    int fd = -1;
    Status written;  // the system's text once a write failed
};

int write_to_sink(const std::uint8_t* data, std::size_t size, const WebPPicture* picture) {
    auto* sink = static_cast<WebPSink*>(picture->custom_ptr);
    if (sink->bytes) {
        sink->bytes->insert(sink->bytes->end(), data, data + size);
        return 1;
    }
    sink->written = write_whole_buffer(sink->fd, data, size);
    return sink->written ? 1 : 0;
}

std::string webp_error_text(WebPEncodingError code) {
    switch (code) {
        case VP8_ENC_ERROR_OUT_OF_MEMORY:
        case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
            return "not enough memory to encode the WebP picture";
        case VP8_ENC_ERROR_BAD_DIMENSION:
            return "WebP can't hold a picture wider or higher than 16383 px";
        case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
        case VP8_ENC_ERROR_PARTITION_OVERFLOW:
            return "the WebP picture is too large to encode";
        default:
            return "WebP encoding failed (error " + std::to_string(int(code)) + ")";
    }
}

}  // namespace

namespace {

DecodeResult decode_webp_pixels(ImageBytes bytes, const ImageDecodeLimits& limits) {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) return DecodeFailure::Damaged;
    const WebPData data{bytes.data(), bytes.size()};
    if (features.has_animation) return decode_first_animation_frame(data, limits);
    const bool alpha = features.has_alpha;
    const PixelLayout layout = alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8;
    if (auto f = check_decode_limits(std::uint32_t(features.width), std::uint32_t(features.height),
                                     bytes_per_pixel(layout), limits))
        return *f;
    Picture p = make_picture_unfilled(std::uint32_t(features.width), std::uint32_t(features.height), layout);
    const auto* ok =
        alpha ? WebPDecodeRGBAInto(bytes.data(), bytes.size(), p.samples.data(), p.samples.size(), int(p.row_bytes()))
              : WebPDecodeRGBInto(bytes.data(), bytes.size(), p.samples.data(), p.samples.size(), int(p.row_bytes()));
    if (!ok) return DecodeFailure::Damaged;
    return Decoded{std::move(p), webp_exif_orientation(data)};
}

}  // namespace

DecodeResult decode_webp(ImageBytes bytes, const ImageDecodeLimits& limits) {
    DecodeResult result = decode_webp_pixels(bytes, limits);
    if (auto* decoded = std::get_if<Decoded>(&result)) decoded->colour = webp_colour_space(bytes);
    return result;
}

namespace {

// Rows converted at a time when the picture's layout is not the one imported: even, so that no 2 x 2 block of
// the chroma planes spans two strips and each strip converts exactly as the whole picture would. A strip's
// buffers stay below malloc's mmap threshold where the width allows, so that they are reused rather than
// mapped, cleared and unmapped strip after strip.
constexpr std::uint32_t k_import_strip_rows = 32;
constexpr std::size_t k_import_strip_bytes = 96 * 1024;

// A power of two, so that the strips of a source that hands rows out of larger strips of its own (16 rows, or
// a multiple) never straddle two of them.
std::uint32_t import_strip_rows(int width, PixelLayout layout) {
    const std::size_t row = std::size_t(std::max(width, 1)) * std::max<std::size_t>(bytes_per_pixel(layout), 4);
    std::uint32_t rows = 2;
    while (rows < k_import_strip_rows && 2 * rows * row <= k_import_strip_bytes) rows *= 2;
    return rows;
}

void copy_plane(const std::uint8_t* from, int from_stride, std::uint8_t* to, int to_stride, int width, int rows) {
    for (int y = 0; y < rows; ++y)
        std::memcpy(to + std::ptrdiff_t(y) * to_stride, from + std::ptrdiff_t(y) * from_stride, std::size_t(width));
}

void fill_plane(std::uint8_t* to, int stride, std::uint8_t value, int width, int rows) {
    for (int y = 0; y < rows; ++y) std::memset(to + std::ptrdiff_t(y) * stride, value, std::size_t(width));
}

int import_8bit_colour(WebPPicture& pic, const Picture& colour) {
    const int stride = int(colour.row_bytes());
    return colour.layout == PixelLayout::Rgba8 ? WebPPictureImportRGBA(&pic, colour.samples.data(), stride)
                                               : WebPPictureImportRGB(&pic, colour.samples.data(), stride);
}

// Into YUV (and alpha) a strip at a time: each strip imported on its own and its planes copied into place.
// Rows without transparency import no alpha plane; theirs is opaque, as the source's is.
bool import_yuv_in_strips(WebPPicture& pic, PixelLayout layout, std::uint32_t height, const WebPStripSource& strips) {
    const bool alpha = has_alpha(layout);
    pic.use_argb = 0;
    pic.colorspace = alpha ? WEBP_YUV420A : WEBP_YUV420;
    if (!WebPPictureAlloc(&pic)) return false;
    const int chroma_width = (pic.width + 1) / 2;
    const std::uint32_t strip_rows = import_strip_rows(pic.width, layout);
    for (std::uint32_t y = 0; y < height; y += strip_rows) {
        const std::uint32_t rows = std::min(strip_rows, height - y);
        WebPPicture strip;
        if (!WebPPictureInit(&strip)) return false;
        strip.width = pic.width;
        strip.height = int(rows);
        const Picture given = strips(y, rows);
        if (given.height != rows || given.width != std::uint32_t(pic.width)) {
            pic.error_code = VP8_ENC_ERROR_BAD_DIMENSION;
            return false;
        }
        const bool colour = given.layout == PixelLayout::Rgb8 || given.layout == PixelLayout::Rgba8;
        if (!import_8bit_colour(strip, colour ? given : to_8bit_colour(given))) {
            pic.error_code = strip.error_code;
            WebPPictureFree(&strip);
            return false;
        }
        copy_plane(strip.y, strip.y_stride, pic.y + std::ptrdiff_t(y) * pic.y_stride, pic.y_stride, pic.width,
                   int(rows));
        const std::ptrdiff_t chroma_at = std::ptrdiff_t(y / 2) * pic.uv_stride;
        const int chroma_rows = int(rows + 1) / 2;
        copy_plane(strip.u, strip.uv_stride, pic.u + chroma_at, pic.uv_stride, chroma_width, chroma_rows);
        copy_plane(strip.v, strip.uv_stride, pic.v + chroma_at, pic.uv_stride, chroma_width, chroma_rows);
        if (alpha) {
            std::uint8_t* to = pic.a + std::ptrdiff_t(y) * pic.a_stride;
            if (strip.a)
                copy_plane(strip.a, strip.a_stride, to, pic.a_stride, pic.width, int(rows));
            else
                fill_plane(to, pic.a_stride, 0xFF, pic.width, int(rows));
        }
        WebPPictureFree(&strip);
    }
    return true;
}

// Into ARGB a strip at a time, packed as the library packs RGBA.
bool import_argb_in_strips(WebPPicture& pic, const Picture& picture) {
    pic.use_argb = 1;
    if (!WebPPictureAlloc(&pic)) return false;
    const bool direct = picture.layout == PixelLayout::Rgba8;
    for (std::uint32_t y = 0; y < picture.height; y += k_import_strip_rows) {
        const std::uint32_t rows = std::min(k_import_strip_rows, picture.height - y);
        const Picture strip = direct ? Picture{} : convert_picture(picture_rows(picture, y, rows), PixelLayout::Rgba8);
        for (std::uint32_t r = 0; r < rows; ++r) {
            const std::uint8_t* s = direct ? picture.row(y + r) : strip.row(r);
            std::uint32_t* d = pic.argb + std::ptrdiff_t(y + r) * pic.argb_stride;
            for (std::uint32_t x = 0; x < picture.width; ++x, s += 4)
                d[x] = std::uint32_t(s[3]) << 24 | std::uint32_t(s[0]) << 16 | std::uint32_t(s[1]) << 8 | s[2];
        }
    }
    return true;
}

// No converted copy of the whole picture is made: 8-bit colour goes to YUV whole, every other layout a strip
// at a time.
bool import_picture(WebPPicture& pic, const Picture& src, bool argb) {
    if (argb) return import_argb_in_strips(pic, src);
    if (src.layout == PixelLayout::Rgb8 || src.layout == PixelLayout::Rgba8) return import_8bit_colour(pic, src) != 0;
    return import_yuv_in_strips(pic, src.layout, src.height,
                                [&src](std::uint32_t y, std::uint32_t rows) { return picture_rows(src, y, rows); });
}

// Encodes what `import` puts into the library's picture of the given size, into `sink`.
template <class Import>
Status encode_imported_into(const WebPConfig& config, std::uint32_t width, std::uint32_t height, const Import& import,
                            WebPSink& sink) {
    WebPPicture pic;
    if (!WebPPictureInit(&pic)) return error("WebP encoder version mismatch");
    pic.width = int(width);
    pic.height = int(height);
    if (!import(pic)) {
        const WebPEncodingError code = pic.error_code;
        WebPPictureFree(&pic);
        return error(webp_error_text(code));
    }
    pic.writer = write_to_sink;
    pic.custom_ptr = &sink;
    const int encoded = WebPEncode(&config, &pic);
    const WebPEncodingError code = pic.error_code;
    WebPPictureFree(&pic);
    if (!sink.written) return sink.written;
    if (!encoded) return error(webp_error_text(code));
    return {};
}

template <class Import>
Result<EncodedBytes> encode_imported(const WebPConfig& config, std::uint32_t width, std::uint32_t height,
                                     const Import& import) {
    EncodedBytes out;
    WebPSink sink{&out};
    CV_TRY(encode_imported_into(config, width, height, import, sink));
    return out;
}

// Imports the picture (into YUV unless `argb`) and encodes it with a validated configuration. A picture given
// to `release` is freed once imported: the encode then holds only the library's own form of it.
Result<EncodedBytes> encode_with_config(const WebPConfig& config, const Picture& src, bool argb,
                                        Picture* release = nullptr) {
    return encode_imported(config, src.width, src.height, [&](WebPPicture& pic) {
        const bool imported = import_picture(pic, src, argb);
        if (release) *release = Picture{};
        return imported;
    });
}

// The lossy settings at `quality` for a picture of the given size, or why it can't be encoded.
std::optional<std::string> lossy_config(WebPConfig& config, float quality, std::uint32_t width, std::uint32_t height) {
    if (!(quality >= 0.0f && quality <= 100.0f)) return "WebP quality must be between 0 and 100";
    if (width > WEBP_MAX_DIMENSION || height > WEBP_MAX_DIMENSION) return webp_error_text(VP8_ENC_ERROR_BAD_DIMENSION);
    if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, 75.0f)) return "WebP encoder version mismatch";
    config.lossless = 0;
    config.quality = quality;
    config.alpha_compression = 1;
    // The analysis pass and the alpha plane run beside the main encode; the
    // bytes written do not change.
    config.thread_level = 1;
    if (!WebPValidateConfig(&config)) return "WebP settings are invalid";
    return std::nullopt;
}

Result<EncodedBytes> encode_webp_lossy(const Picture& picture, float quality, Picture* release) {
    WebPConfig config;
    if (auto refused = lossy_config(config, quality, picture.width, picture.height)) return error(*refused);
    // Imported straight into YUV: lossy encoding needs no ARGB copy of the picture.
    return encode_with_config(config, picture, false, release);
}

}  // namespace

Result<EncodedBytes> encode_webp_lossy_bytes(const Picture& picture, float quality) {
    return encode_webp_lossy(picture, quality, nullptr);
}

Result<EncodedBytes> encode_webp_lossy_strips(std::uint32_t width, std::uint32_t height, PixelLayout layout,
                                              float quality, const WebPStripSource& strips) {
    WebPConfig config;
    if (auto refused = lossy_config(config, quality, width, height)) return error(*refused);
    return encode_imported(config, width, height,
                           [&](WebPPicture& pic) { return import_yuv_in_strips(pic, layout, height, strips); });
}

Status write_webp_lossy_strips(std::uint32_t width, std::uint32_t height, PixelLayout layout, float quality,
                               const WebPStripSource& strips, int fd) {
    WebPConfig config;
    if (auto refused = lossy_config(config, quality, width, height)) return error(*refused);
    WebPSink sink{nullptr, fd};
    return encode_imported_into(
        config, width, height, [&](WebPPicture& pic) { return import_yuv_in_strips(pic, layout, height, strips); },
        sink);
}

Result<EncodedBytes> encode_webp_lossy_bytes(Picture&& picture, float quality) {
    Picture owned = std::move(picture);
    return encode_webp_lossy(owned, quality, &owned);
}

Result<EncodedBytes> encode_webp_lossless_bytes(const Picture& picture) {
    if (picture.width > WEBP_MAX_DIMENSION || picture.height > WEBP_MAX_DIMENSION)
        return error(webp_error_text(VP8_ENC_ERROR_BAD_DIMENSION));

    WebPConfig config;
    if (!WebPConfigInit(&config) || !WebPConfigLosslessPreset(&config, 6))
        return error("WebP encoder version mismatch");
    // Level 6 of 9: most of the size gain of the slowest levels at a fraction of their time.
    config.exact = 1;  // colours under transparent pixels stay as they are
    config.thread_level = 1;
    if (!WebPValidateConfig(&config)) return error("WebP settings are invalid");
    return encode_with_config(config, picture, true);
}

}  // namespace corvalind
