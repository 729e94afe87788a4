// WebP through libwebp: decoding (the first frame of an animation), and
// lossy and lossless encoding through the advanced interface.

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>

#include <cmath>
#include <cstring>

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

int write_to_memory(const std::uint8_t* data, std::size_t size, const WebPPicture* picture) {
    auto* out = static_cast<EncodedBytes*>(picture->custom_ptr);
    out->insert(out->end(), data, data + size);
    return 1;
}

std::string webp_error_text(WebPEncodingError code) {
    switch (code) {
        case VP8_ENC_ERROR_OUT_OF_MEMORY:
        case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "not enough memory to encode the WebP picture";
        case VP8_ENC_ERROR_BAD_DIMENSION: return "WebP can't hold a picture wider or higher than 16383 px";
        case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
        case VP8_ENC_ERROR_PARTITION_OVERFLOW: return "the WebP picture is too large to encode";
        default: return "WebP encoding failed (error " + std::to_string(int(code)) + ")";
    }
}

}  // namespace

DecodeResult decode_webp(ImageBytes bytes, const ImageDecodeLimits& limits) {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) return DecodeFailure::Damaged;
    const WebPData data{bytes.data(), bytes.size()};
    if (features.has_animation) return decode_first_animation_frame(data, limits);
    const bool alpha = features.has_alpha;
    const PixelLayout layout = alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8;
    if (auto f = check_decode_limits(std::uint32_t(features.width), std::uint32_t(features.height),
                                     bytes_per_pixel(layout), limits))
        return *f;
    Picture p = make_picture(std::uint32_t(features.width), std::uint32_t(features.height), layout);
    const auto* ok = alpha ? WebPDecodeRGBAInto(bytes.data(), bytes.size(), p.samples.data(), p.samples.size(),
                                                int(p.row_bytes()))
                           : WebPDecodeRGBInto(bytes.data(), bytes.size(), p.samples.data(), p.samples.size(),
                                               int(p.row_bytes()));
    if (!ok) return DecodeFailure::Damaged;
    return Decoded{std::move(p), webp_exif_orientation(data)};
}

namespace {

// Imports an Rgb8 or Rgba8 picture (into YUV unless `argb`) and encodes it
// with a validated configuration.
Result<EncodedBytes> encode_with_config(const WebPConfig& config, const Picture& src, bool argb) {
    WebPPicture pic;
    if (!WebPPictureInit(&pic)) return error("WebP encoder version mismatch");
    pic.use_argb = argb ? 1 : 0;
    pic.width = int(src.width);
    pic.height = int(src.height);
    const int stride = int(src.row_bytes());
    const int imported = src.layout == PixelLayout::Rgba8 ? WebPPictureImportRGBA(&pic, src.samples.data(), stride)
                                                          : WebPPictureImportRGB(&pic, src.samples.data(), stride);
    if (!imported) {
        WebPPictureFree(&pic);
        return error(webp_error_text(pic.error_code));
    }
    EncodedBytes out;
    pic.writer = write_to_memory;
    pic.custom_ptr = &out;
    const int encoded = WebPEncode(&config, &pic);
    const WebPEncodingError code = pic.error_code;
    WebPPictureFree(&pic);
    if (!encoded) return error(webp_error_text(code));
    return out;
}

}  // namespace

Result<EncodedBytes> encode_webp_lossy_bytes(const Picture& picture, float quality) {
    if (!(quality >= 0.0f && quality <= 100.0f)) return error("WebP quality must be between 0 and 100");
    if (picture.width > WEBP_MAX_DIMENSION || picture.height > WEBP_MAX_DIMENSION)
        return error(webp_error_text(VP8_ENC_ERROR_BAD_DIMENSION));

    Picture converted;
    const Picture* src = &picture;
    if (picture.layout != PixelLayout::Rgb8 && picture.layout != PixelLayout::Rgba8) {
        converted = to_8bit_colour(picture);
        src = &converted;
    }

    WebPConfig config;
    if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, 75.0f)) return error("WebP encoder version mismatch");
    config.lossless = 0;
    config.quality = quality;
    config.alpha_compression = 1;
    // The analysis pass and the alpha plane run beside the main encode; the
    // bytes written do not change.
    config.thread_level = 1;
    if (!WebPValidateConfig(&config)) return error("WebP settings are invalid");
    // Imported straight into YUV: lossy encoding needs no ARGB copy of the picture.
    return encode_with_config(config, *src, false);
}

Result<EncodedBytes> encode_webp_lossless_bytes(const Picture& picture) {
    if (picture.width > WEBP_MAX_DIMENSION || picture.height > WEBP_MAX_DIMENSION)
        return error(webp_error_text(VP8_ENC_ERROR_BAD_DIMENSION));
    const Picture rgba = convert_picture(picture, PixelLayout::Rgba8);

    WebPConfig config;
    if (!WebPConfigInit(&config) || !WebPConfigLosslessPreset(&config, 6)) return error("WebP encoder version mismatch");
    // Level 6 of 9: most of the size gain of the slowest levels at a fraction of their time.
    config.exact = 1;  // colours under transparent pixels stay as they are
    config.thread_level = 1;
    if (!WebPValidateConfig(&config)) return error("WebP settings are invalid");
    return encode_with_config(config, rgba, true);
}

}  // namespace corvalind
