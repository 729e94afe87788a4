// AVIF encoding through libavif: 8-bit 4:4:4 BT.601, quality 75 for colour
// and alpha, speed 9, every core.

#include <avif/avif.h>

#include <thread>

#include "base/worker_fanout.hpp"
#include "convert/image_encoders.hpp"

namespace corvalind {

namespace {

// Quality 75 on the 0 to 100 scale, as a quantizer on libavif's 0 (best) to 63 scale.
constexpr int k_quantizer = ((100 - 75) * AVIF_QUANTIZER_WORST_QUALITY + 50) / 100;
// libavif's speeds run from 0 (slowest, smallest files) to 10 (fastest).
constexpr int k_speed = 9;

struct ImageCloser {
    void operator()(avifImage* i) const { avifImageDestroy(i); }
};
struct EncoderCloser {
    void operator()(avifEncoder* e) const { avifEncoderDestroy(e); }
};

}  // namespace

// Works on its own RGBA copy, so clearing the hidden colours leaves the caller's picture as it
// was. The copy must live until the conversion to YUV has read it, since libavif is given a
// pointer to its samples.
Result<EncodedBytes> encode_avif_bytes(const Picture& picture) {
    Picture rgba = convert_picture(picture, PixelLayout::Rgba8);
    // Clean alpha: fully transparent pixels carry no colour.
    for (std::size_t i = 0; i < rgba.samples.size(); i += 4)
        if (rgba.samples[i + 3] == 0) rgba.samples[i] = rgba.samples[i + 1] = rgba.samples[i + 2] = 0;

    std::unique_ptr<avifImage, ImageCloser> image(
        avifImageCreate(rgba.width, rgba.height, 8, AVIF_PIXEL_FORMAT_YUV444));
    if (!image) return error("AVIF encoder could not start");
    // Matrix and range must be set before avifImageRGBToYUV, which reads them to compute the
    // planes.
    image->matrixCoefficients = AVIF_MATRIX_COEFFICIENTS_BT601;
    image->yuvRange = AVIF_RANGE_FULL;
    image->alphaPremultiplied = AVIF_FALSE;

    avifRGBImage rgb;
    // Takes width and height from the image; the fields below then describe our own buffer.
    avifRGBImageSetDefaults(&rgb, image.get());
    rgb.format = AVIF_RGB_FORMAT_RGBA;
    rgb.depth = 8;
    rgb.pixels = rgba.samples.data();
    rgb.rowBytes = std::uint32_t(rgba.row_bytes());
    if (avifResult r = avifImageRGBToYUV(image.get(), &rgb); r != AVIF_RESULT_OK)
        return error(std::string("AVIF encoding failed: ") + avifResultToString(r));

    std::unique_ptr<avifEncoder, EncoderCloser> encoder(avifEncoderCreate());
    if (!encoder) return error("AVIF encoder could not start");
    encoder->maxThreads = int(usable_cores());
    encoder->speed = k_speed;
    // Equal minimum and maximum pin the quantizer: quality 75 gives (25 × 63 + 50) / 100 = 16.
    encoder->minQuantizer = encoder->maxQuantizer = k_quantizer;
    encoder->minQuantizerAlpha = encoder->maxQuantizerAlpha = k_quantizer;
    // libavif allocates this buffer, so avifRWDataFree must release it on both the failure and the
    // success path, and on success not before the bytes are copied out.
    avifRWData output = AVIF_DATA_EMPTY;
    if (avifResult r = avifEncoderWrite(encoder.get(), image.get(), &output); r != AVIF_RESULT_OK) {
        avifRWDataFree(&output);
        return error(std::string("AVIF encoding failed: ") + avifResultToString(r));
    }
    EncodedBytes bytes(output.data, output.data + output.size);
    avifRWDataFree(&output);
    return bytes;
}

}  // namespace corvalind
