// Radiance RGBE (.hdr): flat and run-length scanlines, read as RgbF32.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "convert/image_decoders.hpp"

namespace corvalind {

namespace {

// Decodes a Radiance picture into three floats per pixel. Text lines are read up to an empty one,
// then the resolution line gives the size, and what follows is scanlines. One position runs
// through the header and scanline readers, so the calls must keep file order. Each scanline is
// unpacked into a reused RGBE buffer and then expanded to floats in its picture row.
bool read_line(ImageBytes b, std::size_t& pos, std::string& line) {
    line.clear();
    while (pos < b.size() && b[pos] != '\n') line += char(b[pos++]);
    if (pos >= b.size()) return false;
    ++pos;
    return true;
}

// One scanline of RGBE quadruples into `out` (width × 4 bytes).
bool read_scanline(ImageBytes b, std::size_t& pos, std::uint32_t width, std::uint8_t* out) {
    const bool rle =
        width >= 8 && width < 32768 && pos + 4 <= b.size() && b[pos] == 2 && b[pos + 1] == 2 && !(b[pos + 2] & 0x80);
    if (!rle) {
        // A flat line has no mark of its own; the four bytes just examined are its first pixel and
        // are copied too.
        if (b.size() - pos < std::size_t(width) * 4) return false;
        std::memcpy(out, &b[pos], std::size_t(width) * 4);
        pos += std::size_t(width) * 4;
        return true;
    }
    // The mark repeats the width in two bytes: 03 20 stands for 800.
    if ((std::uint32_t(b[pos + 2]) << 8 | b[pos + 3]) != width) return false;
    pos += 4;
    // The four channels are stored one after another, while out interleaves them, hence the stride
    // of 4.
    for (int c = 0; c < 4; ++c) {
        std::uint32_t x = 0;
        while (x < width) {
            if (pos >= b.size()) return false;
            std::uint32_t n = b[pos++];
            // Above 128 is a run: 131 repeats the next byte 3 times. From 1 to 128 it is a count
            // of literal bytes. Neither may cross the end of the line.
            if (n > 128) {
                n -= 128;
                if (n > width - x || pos >= b.size()) return false;
                for (std::uint32_t i = 0; i < n; ++i) out[(x + i) * 4 + c] = b[pos];
                ++pos;
            } else {
                if (n == 0 || n > width - x || b.size() - pos < n) return false;
                for (std::uint32_t i = 0; i < n; ++i) out[(x + i) * 4 + c] = b[pos++];
            }
            x += n;
        }
    }
    return true;
}

}  // namespace

DecodeResult decode_radiance_hdr(ImageBytes bytes, const ImageDecodeLimits& limits) {
    std::size_t pos = 0;
    std::string line;
    for (;;) {
        if (!read_line(bytes, pos, line)) return DecodeFailure::Damaged;
        if (line.empty()) break;
        // Other encodings are refused; a header without a FORMAT line is accepted.
        if (line.rfind("FORMAT=", 0) == 0 && line != "FORMAT=32-bit_rle_rgbe") return DecodeFailure::Damaged;
    }
    if (!read_line(bytes, pos, line)) return DecodeFailure::Damaged;
    unsigned long h = 0, w = 0;
    char tail = 0;
    // The trailing %c must not match: a result of 3 means there is extra text after the width.
    if (std::sscanf(line.c_str(), "-Y %lu +X %lu%c", &h, &w, &tail) != 2) return DecodeFailure::Damaged;
    if (auto f = check_decode_limits(w, h, 12, limits)) return *f;
    // The smallest scanline: the run-length form's 4-byte mark and a run of up to 127 values in 2 bytes per
    // channel, or the flat form. Fewer bytes than h of them cannot hold the picture, so nothing is allocated.
    const std::uint64_t smallest_scanline = w >= 8 && w < 32768 ? 4 + 8 * ((w + 126) / 127) : std::uint64_t(w) * 4;
    if (std::uint64_t(h) * smallest_scanline > bytes.size() - pos) return DecodeFailure::Damaged;
    Picture p = make_picture(std::uint32_t(w), std::uint32_t(h), PixelLayout::RgbF32);
    std::vector<std::uint8_t> rgbe(w * 4);
    for (std::uint32_t y = 0; y < h; ++y) {
        if (!read_scanline(bytes, pos, std::uint32_t(w), rgbe.data())) return DecodeFailure::Damaged;
        float* out = reinterpret_cast<float*>(p.row(y));
        for (std::size_t x = 0; x < w; ++x) {
            const std::uint8_t* q = &rgbe[x * 4];
            // The exponent is biased by 128, and 8 more turns the mantissa byte into a fraction:
            // exponent 128 with mantissa 128 gives 128.5 / 256, about 0.502. Exponent 0 is black.
            const float f = q[3] ? std::ldexp(1.0f, int(q[3]) - (128 + 8)) : 0.0f;
            for (int c = 0; c < 3; ++c) out[x * 3 + c] = q[3] ? (float(q[c]) + 0.5f) * f : 0.0f;
        }
    }
    return Decoded{std::move(p), 1};
}

}  // namespace corvalind
