// QOI ("quite OK image"), 3 or 4 channels.

#include <cstring>

#include "convert/byte_io.hpp"
#include "convert/image_decoders.hpp"

namespace corvalind {

// Decodes a QOI stream in one pass, writing one pixel per loop turn. Size, channel count and
// limits are checked before allocation. An op then changes the current pixel px, recalls one from
// the 64-entry index, or starts a run that later turns use up without reading bytes. Because px
// and index carry over from pixel to pixel, ops must be applied strictly in order. A stream that
// ends early is refused as damaged.
DecodeResult decode_qoi(ImageBytes bytes, const ImageDecodeLimits& limits) {
    if (bytes.size() < 14 + 8) return DecodeFailure::Damaged;
    const std::uint32_t w = read_be32(bytes, 4), h = read_be32(bytes, 8);
    const int channels = bytes[12];
    if (channels != 3 && channels != 4) return DecodeFailure::Damaged;
    const PixelLayout layout = channels == 4 ? PixelLayout::Rgba8 : PixelLayout::Rgb8;
    if (auto f = check_decode_limits(w, h, bytes_per_pixel(layout), limits)) return *f;
    // One byte yields at most 62 pixels (a run): fewer bytes cannot hold the picture, so nothing is allocated.
    if (std::uint64_t(w) * h > std::uint64_t(bytes.size() - 14 - 8) * 62) return DecodeFailure::Damaged;
    Picture p = make_picture(w, h, layout);

    std::uint8_t index[64][4] = {};
    std::uint8_t px[4] = {0, 0, 0, 255};
    std::size_t pos = 14;
    // The last 8 bytes are the end marker, so ops may not read into them.
    const std::size_t end = bytes.size() - 8;
    std::uint32_t run = 0;
    const std::size_t pixels = std::size_t(w) * h;
    for (std::size_t i = 0; i < pixels; ++i) {
        if (run > 0) {
            --run;
        } else {
            if (pos >= end) return DecodeFailure::Damaged;
            const std::uint8_t op = bytes[pos++];
            // These two are tested first because their top bits are also 11 and would otherwise
            // pass for runs.
            if (op == 0xFE || op == 0xFF) {
                const std::size_t n = op == 0xFE ? 3 : 4;
                if (pos + n > end) return DecodeFailure::Damaged;
                for (std::size_t c = 0; c < n; ++c) px[c] = bytes[pos++];
            } else if ((op >> 6) == 0) {
                // The top two bits are zero here, so op itself is an index from 0 to 63.
                std::memcpy(px, index[op], 4);
            } else if ((op >> 6) == 1) {
                // Two-bit differences are stored with a bias of 2, giving -2 to 1; the cast wraps
                // them modulo 256.
                px[0] = std::uint8_t(px[0] + ((op >> 4) & 3) - 2);
                px[1] = std::uint8_t(px[1] + ((op >> 2) & 3) - 2);
                px[2] = std::uint8_t(px[2] + (op & 3) - 2);
            } else if ((op >> 6) == 2) {
                if (pos >= end) return DecodeFailure::Damaged;
                const std::uint8_t b2 = bytes[pos++];
                // Red and blue differences are relative to green's: with dg = 5 and a high nibble
                // of 9, red changes by 5 - 8 + 9 = 6.
                const int dg = (op & 0x3F) - 32;
                px[0] = std::uint8_t(px[0] + dg - 8 + ((b2 >> 4) & 0x0F));
                px[1] = std::uint8_t(px[1] + dg);
                px[2] = std::uint8_t(px[2] + dg - 8 + (b2 & 0x0F));
            } else {
                // This turn already writes one pixel, so run holds the rest: op 0xC4 sets 4 and
                // yields 5 pixels.
                run = op & 0x3F;
            }
            std::memcpy(index[(px[0] * 3 + px[1] * 5 + px[2] * 7 + px[3] * 11) % 64], px, 4);
        }
        std::memcpy(&p.samples[i * std::size_t(channels)], px, std::size_t(channels));
    }
    return Decoded{std::move(p), 1};
}

}  // namespace corvalind
