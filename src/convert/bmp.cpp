// BMP: our own reader of uncompressed and bit-field bitmaps (1 to 32 bits
// per pixel), and the writer: 24-bit, or 32-bit with alpha.

#include <unistd.h>

#include <bit>
#include <cerrno>
#include <functional>

#include "base/refusals.hpp"
#include "convert/byte_io.hpp"
#include "convert/image_decoders.hpp"
#include "convert/image_encoders.hpp"

namespace corvalind {

namespace {

constexpr std::uint32_t k_bi_rgb = 0, k_bi_bitfields = 3, k_bi_alphabitfields = 6;

// One colour channel of a 16- or 32-bit pixel, described by its bit mask: `shift` brings its
// lowest bit to bit 0 and `max` is its largest value there.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0;

    explicit Channel(std::uint32_t m = 0) : mask(m) {
        // countr_zero of 0 is 32, and shifting a 32-bit value that far is undefined, so an absent
        // channel keeps shift and max at 0.
        if (!m) return;
        shift = std::countr_zero(m);
        max = m >> shift;
    }
    std::uint8_t extract(std::uint32_t px) const {
        // An absent channel reads as full, which makes pixels without an alpha mask opaque; it
        // also avoids dividing by a zero `max`.
        if (!mask) return 255;
        // Scales to 0 to 255, rounding down: mask 0x7C00 has shift 10 and max 31, so a stored 16
        // becomes 16 × 255 / 31 = 131. The product is 64-bit because a wide mask would overflow 32
        // bits.
        return std::uint8_t(std::uint64_t((px & mask) >> shift) * 255 / max);
    }
};

}  // namespace

// Decodes a bitmap from its info header on, without the file header. `pixels_at` counts from the
// start of `dib`, and 0 means the pixels follow the header, masks and palette. With `icon` set,
// the result has alpha and the stored height covers two stacked images. Sizes are checked in full
// before the pixel loop, which reads without further checks.
DecodeResult decode_dib(ImageBytes dib, std::size_t pixels_at, bool icon, const ImageDecodeLimits& limits) {
    if (dib.size() < 12) return DecodeFailure::Damaged;
    const std::uint32_t header = read_le32(dib, 0);
    std::int64_t width = 0, height = 0;
    std::uint32_t bpp = 0, compression = k_bi_rgb, colours_used = 0;
    std::size_t palette_entry = 4;
    if (header == 12) {
        width = read_le16(dib, 4);
        height = std::int16_t(read_le16(dib, 6));
        bpp = read_le16(dib, 10);
        palette_entry = 3;
    } else if (header >= 40 && dib.size() >= header) {
        width = std::int32_t(read_le32(dib, 4));
        height = std::int32_t(read_le32(dib, 8));
        bpp = read_le16(dib, 14);
        compression = read_le32(dib, 16);
        colours_used = read_le32(dib, 32);
    } else {
        return DecodeFailure::Damaged;
    }
    const bool top_down = height < 0;
    // Heights are held in 64 bits, so even the lowest 32-bit value can be negated.
    if (top_down) height = -height;
    // An icon's height counts its colour rows and its mask rows together: 64 means a 32-row
    // picture.
    if (icon) height /= 2;
    if (width <= 0 || height <= 0) return DecodeFailure::Damaged;

    std::size_t after_header = header;
    std::uint32_t masks[4] = {0, 0, 0, 0};
    if (compression == k_bi_bitfields || compression == k_bi_alphabitfields) {
        const std::size_t count = compression == k_bi_alphabitfields ? 4 : 3;
        // Headers of 52 bytes or more hold the masks inside, at offset 40; after a 40-byte header
        // they come next, which is the same offset.
        const std::size_t at = header >= 52 ? 40 : header;
        if (dib.size() < at + 4 * count) return DecodeFailure::Damaged;
        for (std::size_t i = 0; i < count; ++i) masks[i] = read_le32(dib, at + 4 * i);
        if (header >= 56) masks[3] = read_le32(dib, 52);
        // Masks that follow a 40-byte header push the palette and pixels back by 12 or 16 bytes.
        if (header == 40) after_header += 4 * count;
    } else if (compression != k_bi_rgb) {
        return DecodeFailure::Damaged;  // run-length and embedded JPEG/PNG bitmaps are not read
    } else if (bpp == 16) {
        // Plain 16-bit pixels are five bits per channel, with the top bit unused.
        masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    } else if (bpp == 32) {
        masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
        // Plain 32-bit bitmaps outside icons leave the fourth byte ignored, so the picture comes
        // out as RGB.
        if (icon) masks[3] = 0xFF000000;
    }
    if (bpp != 1 && bpp != 2 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return DecodeFailure::Damaged;

    std::vector<std::uint8_t> palette;
    if (bpp <= 8) {
        // A count of 0 means the full palette for the depth, such as 16 entries at 4 bits.
        std::size_t count = colours_used ? colours_used : 1u << bpp;
        if (count > 256) return DecodeFailure::Damaged;
        if (dib.size() < after_header + count * palette_entry) return DecodeFailure::Damaged;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t at = after_header + i * palette_entry;
            // Entries are stored blue, green, red; a fourth byte, where there is one, is skipped.
            palette.insert(palette.end(), {dib[at + 2], dib[at + 1], dib[at]});
        }
        // Padded with black to 256 entries, so a pixel index beyond a short palette still reads
        // inside the vector.
        palette.resize(256 * 3, 0);
        after_header += count * palette_entry;
    }
    // decode_bmp can't reach this with 0, since it demands a file offset of at least 26.
    if (pixels_at == 0) pixels_at = after_header;

    const bool alpha = masks[3] != 0 || icon;
    const PixelLayout layout = alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8;
    // Must come before make_picture, so that a header claiming a huge size is refused before
    // memory is taken for it.
    if (auto f = check_decode_limits(std::uint64_t(width), std::uint64_t(height), bytes_per_pixel(layout), limits))
        return *f;
    const std::size_t w = std::size_t(width), h = std::size_t(height);
    // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4 words, so
    // 16 bytes.
    const std::size_t row_size = (w * bpp + 31) / 32 * 4;
    const std::size_t mask_row = (w + 31) / 32 * 4;
    // Icons below 32 bits carry a 1-bit transparency mask after the colour rows, padded the same
    // way; 32-bit icons use their alpha, and their mask is not read.
    const std::size_t needed = row_size * h + (icon && bpp != 32 ? mask_row * h : 0);
    // The start is compared first because the subtraction would wrap round if `pixels_at` lay past
    // the end.
    if (pixels_at > dib.size() || dib.size() - pixels_at < needed) return DecodeFailure::Damaged;

    const Channel ch[4] = {Channel(masks[0]), Channel(masks[1]), Channel(masks[2]), Channel(masks[3])};
    const int out_channels = alpha ? 4 : 3;
    Picture p = make_picture(std::uint32_t(w), std::uint32_t(h), layout);
    for (std::size_t row = 0; row < h; ++row) {
        const std::uint8_t* src = dib.data() + pixels_at + row * row_size;
        // Without a negative height the first stored row is the bottom one: of 4 rows, row 0 goes
        // to y = 3. The mask rows are stored in the same order as the colour rows.
        const std::size_t y = top_down ? row : h - 1 - row;
        std::uint8_t* dst = p.row(std::uint32_t(y));
        const std::uint8_t* and_mask =
            icon && bpp != 32 ? dib.data() + pixels_at + row_size * h + row * mask_row : nullptr;
        for (std::size_t x = 0; x < w; ++x, dst += out_channels) {
            if (bpp <= 8) {
                const std::size_t bit = x * bpp;
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 starts at bit 12:
                // byte 1, shifted by 8 - 4 - 4 = 0, so its low half.
                const unsigned index = (src[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                dst[0] = palette[index * 3], dst[1] = palette[index * 3 + 1], dst[2] = palette[index * 3 + 2];
                if (alpha) dst[3] = 255;
            } else if (bpp == 24) {
                dst[0] = src[x * 3 + 2], dst[1] = src[x * 3 + 1], dst[2] = src[x * 3];
                if (alpha) dst[3] = 255;
            } else {
                const std::uint32_t px =
                    bpp == 16 ? read_le16({src, row_size}, x * 2) : read_le32({src, row_size}, x * 4);
                for (int c = 0; c < out_channels; ++c) dst[c] = ch[c].extract(px);
            }
            // A set mask bit makes the pixel transparent and leaves its colour. `and_mask` is null
            // without `icon`, so dst[3] exists whenever this writes.
            if (and_mask && (and_mask[x / 8] >> (7 - x % 8) & 1)) dst[3] = 0;
        }
    }
    return Decoded{std::move(p), 1};
}

DecodeResult decode_bmp(ImageBytes bytes, const ImageDecodeLimits& limits) {
    if (bytes.size() < 14 + 12) return DecodeFailure::Damaged;
    const std::uint32_t offset = read_le32(bytes, 10);
    // The offset counts from the start of the file and must leave room for the file header and the
    // smallest info header.
    if (offset < 14 + 12 || offset > bytes.size()) return DecodeFailure::Damaged;
    // Both the view and the offset drop the 14-byte file header: pixels at 54 in the file are at
    // 40 in the bitmap.
    return decode_dib(bytes.subspan(14), offset - 14, false, limits);
}

namespace {

constexpr std::uint32_t k_file_header = 14, k_info_header = 40, k_v5_header = 124;

// Bytes of a row padded to a multiple of 4: 5 pixels at 24 bits take 15, stored as 16. It serves
// the written depths, 24 and 32, and is 64-bit so that wide rows can't overflow.
std::uint64_t bmp_row_size(std::uint32_t width, std::uint16_t bits) {
    return (std::uint64_t(width) * (bits / 8u) + 3) / 4 * 4;
}

std::uint32_t bmp_header_size(std::uint16_t bits) { return bits == 32 ? k_v5_header : k_info_header; }

std::uint64_t bmp_file_size(const Picture& picture, std::uint16_t bits) {
    return k_file_header + bmp_header_size(bits) + bmp_row_size(picture.width, bits) * picture.height;
}

// File and info header of a bottom-up bitmap; a 32-bit picture gets the V5
// header with its channel masks, which readers need to take the fourth byte
// as alpha.
EncodedBytes bmp_headers(std::uint32_t width, std::uint32_t height, std::uint16_t bits) {
    // Pixels start at 14 + 40 = 54 for 24 bits and at 14 + 124 = 138 for 32. The 32-bit casts
    // below rely on emit_bmp having checked the file size first.
    const std::uint32_t header = bmp_header_size(bits);
    const std::uint64_t image_size = bmp_row_size(width, bits) * height;
    EncodedBytes out;
    out.push_back('B');
    out.push_back('M');
    put_le32(out, std::uint32_t(k_file_header + header + image_size));
    put_le32(out, 0);
    put_le32(out, k_file_header + header);
    put_le32(out, header);
    put_le32(out, width);
    put_le32(out, height);  // positive: rows from the bottom
    put_le16(out, 1);
    put_le16(out, bits);
    put_le32(out, bits == 32 ? k_bi_bitfields : k_bi_rgb);
    put_le32(out, std::uint32_t(image_size));
    put_le32(out, 2835);  // 72 dpi
    put_le32(out, 2835);
    put_le32(out, 0);
    put_le32(out, 0);
    if (bits != 32) return out;
    put_le32(out, 0x00FF0000);  // red
    put_le32(out, 0x0000FF00);  // green
    put_le32(out, 0x000000FF);  // blue
    put_le32(out, 0xFF000000);  // alpha
    put_le32(out, 0x73524742);  // 'sRGB' colour space
    // Brings the header from 60 to 108 bytes; the four fields after it complete the 124 it
    // declares.
    out.resize(out.size() + 36 + 12, 0);  // end points and gamma, unused for sRGB
    put_le32(out, 4);  // intent: perceptual
    put_le32(out, 0);  // no profile
    put_le32(out, 0);
    put_le32(out, 0);
    return out;
}

// Headers, then each row from the bottom up, converted one row at a time and
// handed to `emit`: the picture is never converted whole. 24-bit rows are
// flattened over white, 32-bit rows keep alpha. The size limit is checked
// before any row is made.
Status emit_bmp(const Picture& picture, std::uint16_t bits,
                const std::function<Status(std::span<const std::uint8_t>)>& emit) {
    // The header stores the file size in 32 bits, so a larger picture can't be described.
    if (bmp_file_size(picture, bits) > 0xFFFFFFFFull) return error(refusal_text(k_refuse_bmp_size));
    CV_TRY(emit(bmp_headers(picture.width, picture.height, bits)));
    const std::uint32_t bytes_pp = bits / 8u;
    // One buffer serves every row. Its padding bytes are zeroed here and not touched again, and
    // `emit` must use or copy the row before it returns, as the next one overwrites it.
    EncodedBytes line(std::size_t(bmp_row_size(picture.width, bits)), 0);
    // The test comes before the decrement, so y runs from height - 1 down to 0 and a height of 0
    // gives no rows.
    for (std::uint32_t y = picture.height; y-- > 0;) {
        const Picture row = bits == 32 ? convert_picture(picture_row(picture, y), PixelLayout::Rgba8)
                                       : flatten_onto_white(picture_row(picture, y));
        const std::uint8_t* src = row.samples.data();
        for (std::uint32_t x = 0; x < picture.width; ++x, src += bytes_pp) {
            std::uint8_t* dst = line.data() + std::size_t(x) * bytes_pp;
            // Red and blue change places, as BMP stores blue first. The converted row must have
            // `bytes_pp` bytes per pixel, since `src` and `dst` move in equal steps.
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
            if (bits == 32) dst[3] = src[3];
        }
        CV_TRY(emit(line));
    }
    return {};
}

Result<EncodedBytes> encode_bmp_in_memory(const Picture& picture, std::uint16_t bits) {
    EncodedBytes out;
    // Reserves the exact size to avoid regrowth; a size over the limit is skipped here and refused
    // by emit_bmp.
    if (const std::uint64_t size = bmp_file_size(picture, bits); size <= 0xFFFFFFFFull) out.reserve(std::size_t(size));
    Status built = emit_bmp(picture, bits, [&out](std::span<const std::uint8_t> piece) {
        out.insert(out.end(), piece.begin(), piece.end());
        return Status{};
    });
    CV_TRY(built);
    return out;
}

}  // namespace

Result<EncodedBytes> encode_bmp_bytes(const Picture& picture) { return encode_bmp_in_memory(picture, 24); }

// Picks 32 bits by the layout alone: a picture with an alpha channel gets them even if every pixel
// is opaque.
Result<EncodedBytes> encode_bmp_keeping_alpha_bytes(const Picture& picture) {
    return encode_bmp_in_memory(picture, has_alpha(picture.layout) ? 32 : 24);
}

// Writes a 24-bit file, so alpha is flattened over white. The descriptor stays open for the
// caller, and a failure may leave part of the output in it.
Status write_bmp_file(const Picture& picture, int fd) {
    // Rows gathered into writes of about a megabyte.
    EncodedBytes buffer;
    // Writes out the whole buffer, going on after short writes: if 300 of 1000 bytes are taken,
    // the next call starts at 300. An interrupted call is repeated from the same place.
    auto flush = [&]() -> Status {
        std::size_t done = 0;
        while (done < buffer.size()) {
            const ssize_t n = ::write(fd, buffer.data() + done, buffer.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return error(os_error_text(errno));
            done += std::size_t(n);
        }
        buffer.clear();
        return {};
    };
    CV_TRY(emit_bmp(picture, 24, [&](std::span<const std::uint8_t> piece) -> Status {
        buffer.insert(buffer.end(), piece.begin(), piece.end());
        // The row is added before the size is tested, so the buffer may pass a megabyte by up to
        // one row.
        return buffer.size() >= (1u << 20) ? flush() : Status{};
    }));
    // Writes the rows left below the threshold; without it the end of the file would be lost, and
    // a small picture would not be written at all.
    return flush();
}

}  // namespace corvalind
