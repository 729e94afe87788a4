// JPEG through libjpeg-turbo's TurboJPEG interface.

#include <turbojpeg.h>

#include <cstring>
#include <memory>

#include "convert/image_decoders.hpp"
#include "convert/image_encoders.hpp"
#include "convert/orientation.hpp"

namespace corvalind {

namespace {

struct TjHandleCloser {
    void operator()(void* h) const { tjDestroy(h); }
};
using TjHandle = std::unique_ptr<void, TjHandleCloser>;

// Orientation from the first APP1 "Exif" segment before the image data.
int jpeg_exif_orientation(ImageBytes b) {
    std::size_t pos = 2;
    while (pos + 4 <= b.size()) {
        if (b[pos] != 0xFF) return 1;
        const std::uint8_t marker = b[pos + 1];
        if (marker == 0xFF) {
            ++pos;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return 1;
        const std::size_t length = std::size_t(b[pos + 2]) << 8 | b[pos + 3];
        if (length < 2 || pos + 2 + length > b.size()) return 1;
        if (marker == 0xE1 && length >= 8 && std::memcmp(&b[pos + 4], "Exif\0\0", 6) == 0)
            return exif_orientation(b.subspan(pos + 4, length - 2));
        pos += 2 + length;
    }
    return 1;
}

// Adobe CMYK JPEGs store inverted inks.
Picture cmyk_to_rgb(const std::vector<std::uint8_t>& cmyk, std::uint32_t w, std::uint32_t h) {
    Picture out = make_picture(w, h, PixelLayout::Rgb8);
    const std::size_t n = std::size_t(w) * h;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned k = cmyk[i * 4 + 3];
        for (int c = 0; c < 3; ++c) out.samples[i * 3 + c] = std::uint8_t((cmyk[i * 4 + c] * k + 127) / 255);
    }
    return out;
}

}  // namespace

namespace {

// Orientations 5 to 8 turn the picture a quarter: its sides swap.
bool orientation_swaps_sides(int orientation) { return orientation >= 5 && orientation <= 8; }

// Decodes at the smallest DCT scale whose sides, once oriented, are at least
// `wanted` (full scale when `wanted` is empty).
DecodeResult decode_jpeg_at(ImageBytes bytes, const ImageDecodeLimits& limits, const JpegMinimumSize* wanted,
                            JpegFullSize* full) {
    TjHandle tj(tjInitDecompress());
    if (!tj) return DecodeFailure::Damaged;
    int w = 0, h = 0, subsamp = 0, colourspace = 0;
    if (tjDecompressHeader3(tj.get(), bytes.data(), (unsigned long)bytes.size(), &w, &h, &subsamp, &colourspace) != 0)
        return DecodeFailure::Damaged;
    const bool grey = colourspace == TJCS_GRAY;
    const bool cmyk = colourspace == TJCS_CMYK || colourspace == TJCS_YCCK;
    const int pixel_format = grey ? TJPF_GRAY : cmyk ? TJPF_CMYK : TJPF_RGB;
    if (auto f = check_decode_limits(std::uint32_t(w), std::uint32_t(h), tjPixelSize[pixel_format], limits)) return *f;
    const int orientation = jpeg_exif_orientation(bytes);
    const bool swaps = orientation_swaps_sides(orientation);
    if (full) {
        *full = {std::uint32_t(w), std::uint32_t(h)};
        if (swaps) std::swap(full->width, full->height);
    }

    if (wanted && full) {
        auto [min_w, min_h] = (*wanted)(full->width, full->height);
        if (swaps) std::swap(min_w, min_h);
        int count = 0;
        const tjscalingfactor* factors = tjGetScalingFactors(&count);
        int best_w = w, best_h = h;
        for (int i = 0; i < count; ++i) {
            const int sw = TJSCALED(w, factors[i]), sh = TJSCALED(h, factors[i]);
            if (sw <= w && sh <= h && std::uint32_t(sw) >= min_w && std::uint32_t(sh) >= min_h && sw < best_w) {
                best_w = sw;
                best_h = sh;
            }
        }
        w = best_w;
        h = best_h;
    }

    // Progressive files with absurd scan counts are refused instead of decoded for minutes.
    const int flags = TJFLAG_LIMITSCANS;
    auto decompress = [&](unsigned char* out, int pitch) {
        if (tjDecompress2(tj.get(), bytes.data(), (unsigned long)bytes.size(), out, w, pitch, h, pixel_format,
                          flags) == 0)
            return true;
        // Warnings (stray bytes, a missing end marker) still leave a usable picture.
        return tjGetErrorCode(tj.get()) == TJERR_WARNING;
    };
    Picture picture;
    if (cmyk) {
        std::vector<std::uint8_t> raw(std::size_t(w) * h * 4);
        if (!decompress(raw.data(), w * 4)) return DecodeFailure::Damaged;
        picture = cmyk_to_rgb(raw, std::uint32_t(w), std::uint32_t(h));
    } else {
        picture = make_picture(std::uint32_t(w), std::uint32_t(h), grey ? PixelLayout::Grey8 : PixelLayout::Rgb8);
        if (!decompress(picture.samples.data(), int(picture.row_bytes()))) return DecodeFailure::Damaged;
    }
    return Decoded{std::move(picture), orientation};
}

}  // namespace

DecodeResult decode_jpeg(ImageBytes bytes, const ImageDecodeLimits& limits) {
    return decode_jpeg_at(bytes, limits, nullptr, nullptr);
}

DecodeResult decode_jpeg_reduced(ImageBytes bytes, const ImageDecodeLimits& limits, const JpegMinimumSize& wanted,
                                 JpegFullSize& full) {
    return decode_jpeg_at(bytes, limits, &wanted, &full);
}

Result<EncodedBytes> encode_jpeg_bytes(const Picture& picture, std::uint8_t quality) {
    const int q = quality == 0 ? 1 : quality > 100 ? 100 : quality;
    Picture flattened;
    const Picture* rgb = &picture;
    if (picture.layout != PixelLayout::Rgb8) {
        flattened = flatten_onto_white(picture);
        rgb = &flattened;
    }
    if (rgb->width > 65535 || rgb->height > 65535) return error("JPEG can't hold a picture wider or higher than 65535 px");
    TjHandle tj(tjInitCompress());
    if (!tj) return error("JPEG encoder could not start");
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // Baseline with the standard tables; 4:4:4 keeps the colour at full resolution.
    if (tjCompress2(tj.get(), rgb->samples.data(), int(rgb->width), int(rgb->row_bytes()), int(rgb->height), TJPF_RGB,
                    &out, &size, TJSAMP_444, q, 0) != 0) {
        std::string why = tjGetErrorStr2(tj.get());
        tjFree(out);
        return error("JPEG encoding failed: " + why);
    }
    EncodedBytes bytes(out, out + size);
    tjFree(out);
    return bytes;
}

}  // namespace corvalind
