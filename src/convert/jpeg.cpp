// JPEG through libjpeg-turbo: decoding through its TurboJPEG interface, encoding row by row through libjpeg.

#include <turbojpeg.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include <jpeglib.h>

#include "convert/image_decoders.hpp"
#include "convert/image_encoders.hpp"
#include "convert/orientation.hpp"

namespace corvalind {

namespace {

struct TjHandleCloser {
    void operator()(void* h) const { tjDestroy(h); }
};
using TjHandle = std::unique_ptr<void, TjHandleCloser>;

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

namespace {

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char text[JMSG_LENGTH_MAX];
};

[[noreturn]] void jump_out(j_common_ptr info) {
    auto* e = reinterpret_cast<JpegError*>(info->err);
    info->err->format_message(info, e->text);
    std::longjmp(e->jump, 1);
}

// The library's setjmp fenced into one function. `next_row` hands each RGB row in turn; nothing with a
// destructor is made between setjmp and the library's calls, whose frames alone a failure jumps over.
bool compress_rgb_rows(jpeg_compress_struct& c, JpegError& e, std::uint32_t width, std::uint32_t height, int quality,
                       const std::function<const std::uint8_t*(std::uint32_t)>& next_row, unsigned char** out,
                       unsigned long* size) {
    c.err = jpeg_std_error(&e.manager);
    e.manager.error_exit = jump_out;
    if (setjmp(e.jump)) {
        jpeg_destroy_compress(&c);
        return false;
    }
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, out, size);
    c.image_width = width;
    c.image_height = height;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    // As TurboJPEG compresses: 4:4:4 keeps the colour at full resolution, the fast DCT below quality 96.
    for (int i = 0; i < 3; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    c.dct_method = quality >= 96 ? JDCT_ISLOW : JDCT_FASTEST;
    jpeg_start_compress(&c, TRUE);
    for (std::uint32_t y = 0; y < height; ++y) {
        JSAMPROW row = const_cast<JSAMPROW>(next_row(y));
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return true;
}

}  // namespace

Result<EncodedBytes> encode_jpeg_bytes(const Picture& picture, std::uint8_t quality) {
    const int q = quality == 0 ? 1 : quality > 100 ? 100 : quality;
    // Checked before anything is converted.
    if (picture.width > 65535 || picture.height > 65535)
        return error("JPEG can't hold a picture wider or higher than 65535 px");
    // Other layouts are flattened over white a row at a time, never as a converted copy of the whole picture.
    Picture row;
    auto next_row = [&](std::uint32_t y) -> const std::uint8_t* {
        if (picture.layout == PixelLayout::Rgb8) return picture.row(y);
        row = flatten_onto_white(picture_row(picture, y));
        return row.samples.data();
    };
    jpeg_compress_struct c{};
    JpegError e{};
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const bool done = compress_rgb_rows(c, e, picture.width, picture.height, q, next_row, &out, &size);
    if (!done) {
        std::free(out);
        return error(std::string("JPEG encoding failed: ") + e.text);
    }
    EncodedBytes bytes(out, out + size);
    std::free(out);
    return bytes;
}

}  // namespace corvalind
