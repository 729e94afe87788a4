/*
 * Finds the EXIF orientation of a JPEG or PNG and turns pictures by it. The two file functions
 * only locate the EXIF block and hand it to exif_orientation, which walks the first TIFF
 * directory; whatever is missing or malformed gives 1, which apply_orientation treats as nothing
 * to do.
 */
#include "convert/orientation.hpp"

#include <cstring>

#include "convert/exif_reader.hpp"

namespace corvalind {

int exif_orientation(std::span<const std::uint8_t> exif) {
    // Offsets inside the block count from the TIFF header, so the prefix has to go before any is
    // used.
    if (exif.size() >= 6 && std::memcmp(exif.data(), "Exif\0\0", 6) == 0) exif = exif.subspan(6);
    if (exif.size() < 8) return 1;
    const bool little = exif[0] == 'I' && exif[1] == 'I';
    if (!little && !(exif[0] == 'M' && exif[1] == 'M')) return 1;
    auto u16 = [&](std::size_t at) -> std::uint32_t {
        return little ? exif[at] | exif[at + 1] << 8 : exif[at] << 8 | exif[at + 1];
    };
    auto u32 = [&](std::size_t at) -> std::uint32_t {
        return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
    };
    if (u16(2) != 42) return 1;
    // 64-bit, so that an offset near the 32-bit limit fails the size check instead of wrapping
    // past it.
    const std::uint64_t ifd = u32(4);
    if (ifd + 2 > exif.size()) return 1;
    const std::uint32_t count = u16(ifd);
    for (std::uint32_t i = 0; i < count; ++i) {
        // The directory is a two-byte count followed by entries of 12 bytes; each is checked
        // against the end because the count comes from the file.
        const std::uint64_t entry = ifd + 2 + 12ull * i;
        if (entry + 12 > exif.size()) return 1;
        if (u16(entry) != 0x0112) continue;
        // SHORT, count 1: the value sits in the first two bytes of the field.
        if (u16(entry + 2) != 3) return 1;
        const std::uint32_t value = u16(entry + 8);
        return value >= 1 && value <= 8 ? int(value) : 1;
    }
    return 1;
}

int jpeg_exif_orientation(std::span<const std::uint8_t> file) {
    const auto block = find_jpeg_exif_block(file);
    return block ? exif_orientation(*block) : 1;
}

int png_exif_orientation(std::span<const std::uint8_t> b) {
    static constexpr std::uint8_t k_signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (b.size() < 8 || std::memcmp(b.data(), k_signature, 8) != 0) return 1;
    for (std::size_t pos = 8; pos + 12 <= b.size();) {
        const std::uint64_t length = std::uint64_t(b[pos]) << 24 | b[pos + 1] << 16 | b[pos + 2] << 8 | b[pos + 3];
        // A chunk is its length, type, data and checksum, 12 bytes besides the data. The loop
        // condition keeps this subtraction from wrapping.
        if (length > b.size() - pos - 12) return 1;
        const auto type = b.subspan(pos + 4, 4);
        if (std::memcmp(type.data(), "IDAT", 4) == 0 || std::memcmp(type.data(), "IEND", 4) == 0) return 1;
        if (std::memcmp(type.data(), "eXIf", 4) == 0) return exif_orientation(b.subspan(pos + 8, std::size_t(length)));
        pos += std::size_t(length) + 12;
    }
    return 1;
}

Picture apply_orientation(Picture picture, int orientation) {
    if (orientation < 2 || orientation > 8) return picture;
    const std::uint32_t w = picture.width, h = picture.height;
    const bool swap = orientation >= 5;
    Picture out = make_picture_unfilled(swap ? h : w, swap ? w : h, picture.layout);
    const std::size_t bpp = bytes_per_pixel(picture.layout);
    // Each stored pixel (x, y) lands at out(ox0 + x·dx_x + y·dx_y, oy0 + x·dy_x + y·dy_y).
    struct Map {
        // Where stored pixel (0, 0) lands, and how far one step in x or y moves the landing point.
        std::int64_t ox0, dx_x, dx_y, oy0, dy_x, dy_y;
    };
    const std::int64_t W = w, H = h;
    const Map maps[] = {
        {W - 1, -1, 0, 0, 0, 1},  // 2: mirror
        {W - 1, -1, 0, H - 1, 0, -1},  // 3: half turn
        {0, 1, 0, H - 1, 0, -1},  // 4: flip
        {0, 0, 1, 0, 1, 0},  // 5: transpose
        {H - 1, 0, -1, 0, 1, 0},  // 6: quarter turn clockwise
        {H - 1, 0, -1, W - 1, -1, 0},  // 7: transverse
        {0, 0, 1, W - 1, -1, 0},  // 8: quarter turn anticlockwise
    };
    // For value 6, a 4 by 2 picture becomes 2 by 4: x = H - 1 - y and y = x, so (0, 0) lands at
    // (1, 0) and (3, 1) at (0, 3).
    const Map& m = maps[orientation - 2];
    const std::int64_t out_row = std::int64_t(out.row_bytes());
    // Bytes between the landing points of neighbouring stored pixels, negative where the row runs
    // backwards: -3 for a mirrored Rgb8 picture.
    const std::int64_t step = (m.dy_x * out_row + m.dx_x * std::int64_t(bpp));
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint8_t* src = picture.row(y);
        std::uint8_t* dst =
            out.samples.data() + (m.oy0 + m.dy_y * y) * out_row + (m.ox0 + m.dx_y * y) * std::int64_t(bpp);
        for (std::uint32_t x = 0; x < w; ++x, src += bpp, dst += step) std::memcpy(dst, src, bpp);
    }
    return out;
}

}  // namespace corvalind
