// DirectDraw Surface: the first surface of BC1, BC2 and BC3 (DXT1 to DXT5, also behind a DX10 header) and of
// uncompressed masked pixels (RGB, RGBA, luminance, alpha). Mipmaps, cube faces and arrays are ignored.

#include <array>
#include <bit>
#include <cstring>

#include "convert/byte_io.hpp"
#include "convert/image_decoders.hpp"

namespace corvalind {

namespace {

constexpr std::size_t k_header_end = 128;  // magic and the 124-byte header
constexpr std::size_t k_dx10_size = 20;

constexpr std::uint32_t k_pf_alpha_pixels = 0x1, k_pf_alpha = 0x2, k_pf_fourcc = 0x4, k_pf_rgb = 0x40,
                        k_pf_luminance = 0x20000;

// Packs the first character into the lowest byte, so the result equals what read_le32 gives for
// the same four bytes in a file: "DXT1" becomes 0x31545844. The casts to uint8_t keep a negative
// char from spreading its sign into the higher bytes.
constexpr std::uint32_t fourcc(const char (&c)[5]) {
    return std::uint32_t(std::uint8_t(c[0])) | std::uint32_t(std::uint8_t(c[1])) << 8 |
           std::uint32_t(std::uint8_t(c[2])) << 16 | std::uint32_t(std::uint8_t(c[3])) << 24;
}

enum class Block { Bc1, Bc2, Bc3 };

struct BlockFormat {
    std::uint32_t code;  // a FourCC, or a DXGI format number behind "DX10"
    Block block;
};

constexpr BlockFormat k_fourcc_blocks[] = {
    {fourcc("DXT1"), Block::Bc1}, {fourcc("DXT2"), Block::Bc2}, {fourcc("DXT3"), Block::Bc2},
    {fourcc("DXT4"), Block::Bc3}, {fourcc("DXT5"), Block::Bc3},
};
// Numbers that share a block layout share a decoder; the first column is compared with the format
// field of the DX10 header.
constexpr BlockFormat k_dxgi_blocks[] = {
    {71, Block::Bc1}, {72, Block::Bc1}, {74, Block::Bc2}, {75, Block::Bc2}, {77, Block::Bc3}, {78, Block::Bc3},
};

// DXGI formats of plain 8-bit pixels, as the masks a legacy header would give.
struct DxgiPlain {
    std::uint32_t code;
    // A zero mask means the channel is absent: with a zero `a` the picture gets no alpha channel,
    // while a zero `g` or `b` decodes to 0.
    std::uint32_t r, g, b, a;
};
constexpr DxgiPlain k_dxgi_plain[] = {
    {28, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000}, {29, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000},
    {87, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, {91, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
    {88, 0x00FF0000, 0x0000FF00, 0x000000FF, 0},          {61, 0x000000FF, 0, 0, 0},
};

// The top bits are repeated in the freed low bits so that the full range is reached: a 5-bit 31
// becomes 248 | 7 = 255, where a plain shift would stop at 248, and 16 becomes 128 | 4 = 132.
std::array<std::uint8_t, 3> expand_565(std::uint16_t c) {
    const unsigned r = c >> 11, g = (c >> 5) & 0x3F, b = c & 0x1F;
    return {std::uint8_t(r << 3 | r >> 2), std::uint8_t(g << 2 | g >> 4), std::uint8_t(b << 3 | b >> 2)};
}

// The 16 RGBA pixels of a colour block. BC2 and BC3 always use four colours.
void decode_colour_block(const std::uint8_t* b, bool four_colours_only, std::uint8_t out[16][4]) {
    const std::uint16_t c0 = std::uint16_t(b[0] | b[1] << 8), c1 = std::uint16_t(b[2] | b[3] << 8);
    const auto e0 = expand_565(c0), e1 = expand_565(c1);
    std::uint8_t palette[4][4];
    for (int c = 0; c < 3; ++c) {
        palette[0][c] = e0[std::size_t(c)];
        palette[1][c] = e1[std::size_t(c)];
        // The order of the two stored colours selects the mode: c0 > c1 gives two blends at
        // thirds, otherwise there is one midpoint and entry 3 is transparent black. The comparison
        // uses the packed 16-bit values, not the expanded channels.
        if (c0 > c1 || four_colours_only) {
            palette[2][c] = std::uint8_t((2 * e0[std::size_t(c)] + e1[std::size_t(c)]) / 3);
            palette[3][c] = std::uint8_t((e0[std::size_t(c)] + 2 * e1[std::size_t(c)]) / 3);
        } else {
            palette[2][c] = std::uint8_t((e0[std::size_t(c)] + e1[std::size_t(c)]) / 2);
            palette[3][c] = 0;
        }
    }
    palette[0][3] = palette[1][3] = palette[2][3] = 255;
    palette[3][3] = c0 > c1 || four_colours_only ? 255 : 0;
    // The last four bytes hold sixteen 2-bit palette indices, with pixel 0 in the lowest bits and
    // pixels running left to right, then down.
    const std::uint32_t indices = read_le32(std::span(b, 8), 4);
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 4; ++c) out[i][c] = palette[(indices >> (2 * i)) & 3][c];
}

// Replaces only the alpha of the 16 pixels, so it must run after decode_colour_block, which writes
// all four channels. The block starts with two end values, followed by 48 bits of 3-bit indices
// into an eight-entry table.
void decode_bc3_alpha(const std::uint8_t* b, std::uint8_t out[16][4]) {
    const unsigned a0 = b[0], a1 = b[1];
    std::uint8_t alpha[8] = {std::uint8_t(a0), std::uint8_t(a1)};
    if (a0 > a1) {
        // Six steps between the ends: with a0 = 200 and a1 = 60, entry 2 is (6 * 200 + 60) / 7 =
        // 180.
        for (unsigned i = 1; i < 7; ++i) alpha[i + 1] = std::uint8_t(((7 - i) * a0 + i * a1) / 7);
    } else {
        // Four steps only, as the last two entries are fixed at 0 and 255: with a0 = 50 and a1 =
        // 100, entries 2 to 5 are 60, 70, 80 and 90.
        for (unsigned i = 1; i < 5; ++i) alpha[i + 1] = std::uint8_t(((5 - i) * a0 + i * a1) / 5);
        alpha[6] = 0;
        alpha[7] = 255;
    }
    std::uint64_t bits = 0;
    for (int i = 0; i < 6; ++i) bits |= std::uint64_t(b[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i) out[i][3] = alpha[(bits >> (3 * i)) & 7];
}

DecodeResult decode_blocks(ImageBytes data, std::uint32_t w, std::uint32_t h, Block kind,
                           const ImageDecodeLimits& limits) {
    // Comes before the picture is allocated, and also turns away a zero width or height.
    if (auto f = check_decode_limits(w, h, 4, limits)) return *f;
    const std::size_t block_size = kind == Block::Bc1 ? 8 : 16;
    // Partial blocks at the right and bottom edges are stored whole, so a 5 x 5 picture takes 2 x
    // 2 blocks, 32 bytes in BC1.
    const std::size_t across = (std::size_t(w) + 3) / 4, down = (std::size_t(h) + 3) / 4;
    if (data.size() / block_size < across * down) return DecodeFailure::Damaged;
    Picture p = make_picture(w, h, PixelLayout::Rgba8);
    std::uint8_t pixels[16][4];
    for (std::size_t by = 0; by < down; ++by)
        for (std::size_t bx = 0; bx < across; ++bx) {
            const std::uint8_t* block = data.data() + (by * across + bx) * block_size;
            // BC2 and BC3 put 8 bytes of alpha ahead of the colour half.
            const std::uint8_t* colour = kind == Block::Bc1 ? block : block + 8;
            decode_colour_block(colour, kind != Block::Bc1, pixels);
            if (kind == Block::Bc2)
                for (int i = 0; i < 16; ++i) {
                    // Two pixels share a byte, the earlier one in the low nibble. Multiplying by
                    // 17 maps 0 to 15 onto 0 to 255 exactly, so 8 becomes 136.
                    const unsigned nibble = (block[i / 2] >> (4 * (i % 2))) & 0xF;
                    pixels[i][3] = std::uint8_t(nibble * 17);
                }
            if (kind == Block::Bc3) decode_bc3_alpha(block, pixels);
            for (std::size_t i = 0; i < 16; ++i) {
                const std::size_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
                // Pixels of an edge block that lie outside the picture are dropped; copying them
                // would write beyond the row or the last row.
                if (x < w && y < h) std::memcpy(p.row(std::uint32_t(y)) + x * 4, pixels[i], 4);
            }
        }
    return Decoded{std::move(p), 1};
}

// A channel of a masked pixel scaled to 8 bits; a missing mask gives `missing`.
std::uint8_t masked_channel(std::uint32_t pixel, std::uint32_t mask, std::uint8_t missing) {
    if (mask == 0) return missing;
    const int shift = std::countr_zero(mask);
    // The mask moved down to bit 0 is also the channel's largest value. For mask 0xF800 the shift
    // is 11 and max is 31, so a stored 16 gives 16 * 255 / 31 = 131.
    const std::uint32_t max = mask >> shift;
    return std::uint8_t(((pixel & mask) >> shift) * 255u / max);
}

struct Masks {
    std::uint32_t bits, r, g, b, a;
    bool luminance;
};

DecodeResult decode_masked(ImageBytes data, std::uint32_t w, std::uint32_t h, const Masks& m,
                           const ImageDecodeLimits& limits) {
    if (m.bits != 8 && m.bits != 16 && m.bits != 24 && m.bits != 32) return DecodeFailure::Damaged;
    // Shifting a 32-bit 1 by 32 is undefined, hence the separate case.
    const std::uint32_t used = m.bits == 32 ? 0xFFFFFFFFu : (1u << m.bits) - 1;
    for (std::uint32_t mask : {m.r, m.g, m.b, m.a}) {
        // Adding 1 to an unbroken run of ones carries past all of them, so the AND is zero: 0xF8
        // shifts to 0x1F, and 0x1F & 0x20 is 0. Mask 0xA0 shifts to 5, and 5 & 6 is 4, so it is
        // refused. An absent mask passes as 0.
        const std::uint32_t run = mask ? mask >> std::countr_zero(mask) : 0;
        if ((mask & ~used) != 0 || (run & (run + 1)) != 0)
            return DecodeFailure::Damaged;  // a mask beyond the pixel, or one that is not one run of bits
    }
    const bool alpha = m.a != 0;
    const PixelLayout layout = m.luminance ? (alpha ? PixelLayout::GreyAlpha8 : PixelLayout::Grey8)
                               : alpha     ? PixelLayout::Rgba8
                                           : PixelLayout::Rgb8;
    const std::size_t channels = bytes_per_pixel(layout);
    if (auto f = check_decode_limits(w, h, channels, limits)) return *f;
    // Size of a stored pixel, as opposed to `channels`, the size of a decoded one; from here on
    // this name hides the function called above.
    const std::size_t bytes_per_pixel = m.bits / 8;
    // Dividing by w relies on check_decode_limits having refused a zero width. Rows are taken to
    // follow each other without padding.
    if (data.size() / bytes_per_pixel / w < h) return DecodeFailure::Damaged;
    Picture p = make_picture(w, h, layout);
    for (std::uint32_t y = 0; y < h; ++y) {
        std::uint8_t* out = p.row(y);
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint8_t* in = data.data() + (std::size_t(y) * w + x) * bytes_per_pixel;
            std::uint32_t pixel = 0;
            // The pixel is put together lowest byte first, the order the masks refer to.
            for (std::size_t k = 0; k < bytes_per_pixel; ++k) pixel |= std::uint32_t(in[k]) << (8 * k);
            std::uint8_t* px = out + std::size_t(x) * channels;
            if (m.luminance) {
                px[0] = masked_channel(pixel, m.r, 255);  // alpha alone stands on white
            } else {
                px[0] = masked_channel(pixel, m.r, 0);
                px[1] = masked_channel(pixel, m.g, 0);
                px[2] = masked_channel(pixel, m.b, 0);
            }
            // Alpha is the last channel in both layouts that have one, index 1 for GreyAlpha8 and
            // 3 for Rgba8.
            if (alpha) px[channels - 1] = masked_channel(pixel, m.a, 255);
        }
    }
    return Decoded{std::move(p), 1};
}

}  // namespace

DecodeResult decode_dds(ImageBytes bytes, const ImageDecodeLimits& limits) {
    // Both structures state their own size, 124 for the header and 32 for the pixel format inside
    // it. Offsets here count from the start of the file, including the 4-byte magic.
    if (bytes.size() < k_header_end || read_le32(bytes, 4) != 124 || read_le32(bytes, 76) != 32)
        return DecodeFailure::Damaged;
    // Height is stored ahead of width.
    const std::uint32_t h = read_le32(bytes, 12), w = read_le32(bytes, 16);
    const std::uint32_t pf_flags = read_le32(bytes, 80), code = read_le32(bytes, 84);
    // A FourCC takes precedence: when the flag is set, the masks in the header are not looked at.
    if (pf_flags & k_pf_fourcc) {
        if (code == fourcc("DX10")) {
            if (bytes.size() < k_header_end + k_dx10_size) return DecodeFailure::Damaged;
            const std::uint32_t dxgi = read_le32(bytes, k_header_end);
            const ImageBytes data = bytes.subspan(k_header_end + k_dx10_size);
            for (const BlockFormat& row : k_dxgi_blocks)
                if (row.code == dxgi) return decode_blocks(data, w, h, row.block, limits);
            for (const DxgiPlain& row : k_dxgi_plain)
                if (row.code == dxgi)
                    return decode_masked(data, w, h, {row.code == 61 ? 8u : 32u, row.r, row.g, row.b, row.a, false},
                                         limits);
            return DecodeFailure::Damaged;
        }
        for (const BlockFormat& row : k_fourcc_blocks)
            if (row.code == code) return decode_blocks(bytes.subspan(k_header_end), w, h, row.block, limits);
        return DecodeFailure::Damaged;
    }
    Masks masks{read_le32(bytes, 88),  read_le32(bytes, 92),  read_le32(bytes, 96),
                read_le32(bytes, 100), read_le32(bytes, 104), (pf_flags & k_pf_luminance) != 0};
    // The file's alpha mask counts only if a flag announces it; otherwise the picture is decoded
    // as opaque.
    if (!(pf_flags & (k_pf_alpha_pixels | k_pf_alpha))) masks.a = 0;
    if (pf_flags & k_pf_alpha && !(pf_flags & (k_pf_rgb | k_pf_luminance))) {
        // Alpha alone: white with that coverage.
        masks.luminance = true;
        // With no luminance mask, masked_channel returns its fallback of 255 for each pixel, which
        // makes the white.
        masks.r = 0;
    } else if (!(pf_flags & (k_pf_rgb | k_pf_luminance))) {
        return DecodeFailure::Damaged;
    }
    return decode_masked(bytes.subspan(k_header_end), w, h, masks, limits);
}

}  // namespace corvalind
