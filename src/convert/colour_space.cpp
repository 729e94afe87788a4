/*
 * Finds out how a picture's colours are meant, from an ICC profile embedded in a JPEG or WebP file
 * or from numeric codes for primaries and transfer. The two profile readers step through the file
 * by the lengths it states, check them against its size, and stop where the picture data begins. A
 * broken structure gives an empty profile, which leaves the ColourSpace at its sRGB defaults. The
 * coded path reads no file and gives nullopt when either code is unknown.
 */
#include "convert/colour_space.hpp"

#include <cstring>
#include <string_view>

#include "convert/byte_io.hpp"

namespace corvalind {

namespace {

// The length is given because the closing NUL is part of the name; without it the view would end
// after 11 characters.
constexpr std::string_view k_icc_chunk_name{"ICC_PROFILE\0", 12};

bool starts_with(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view text) {
    return bytes.size() >= at + text.size() && std::memcmp(bytes.data() + at, text.data(), text.size()) == 0;
}

constexpr ColourPrimaries k_d65_primaries(double rx, double ry, double gx, double gy, double bx, double by) {
    return {rx, ry, gx, gy, bx, by, 0.3127, 0.3290};
}

// H.273's colour primaries; 1 (BT.709, sRGB's) and 2 (unspecified) are sRGB and need no row.
constexpr struct {
    std::uint16_t code;
    ColourPrimaries primaries;
} k_coded_primaries[] = {
    {4, {0.67, 0.33, 0.21, 0.71, 0.14, 0.08, 0.310, 0.316}},
    {5, k_d65_primaries(0.64, 0.33, 0.29, 0.60, 0.15, 0.06)},
    {6, k_d65_primaries(0.630, 0.340, 0.310, 0.595, 0.155, 0.070)},
    {7, k_d65_primaries(0.630, 0.340, 0.310, 0.595, 0.155, 0.070)},
    {9, k_d65_primaries(0.708, 0.292, 0.170, 0.797, 0.131, 0.046)},
    {11, {0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 0.314, 0.351}},
    {12, k_d65_primaries(0.680, 0.320, 0.265, 0.690, 0.150, 0.060)},
    {22, k_d65_primaries(0.630, 0.340, 0.295, 0.605, 0.155, 0.077)},
};

// Chunks may come in any order: each is filed under its 1-based sequence number and they are
// joined at the end. One that is missing, repeated or at odds with the others' count voids the
// whole profile.
std::vector<std::uint8_t> jpeg_icc_profile(std::span<const std::uint8_t> file) {
    if (file.size() < 4 || file[0] != 0xff || file[1] != 0xd8) return {};
    std::vector<std::span<const std::uint8_t>> chunks;
    std::size_t at = 2;
    while (at + 4 <= file.size()) {
        if (file[at] != 0xff) return {};
        const std::uint8_t marker = file[at + 1];
        if (marker == 0xff) {  // fill byte
            ++at;
            continue;
        }
        // These markers stand alone, with no length field to skip by.
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
            at += 2;
            continue;
        }
        if (marker == 0xda || marker == 0xd9) break;  // the profile precedes the scans
        const std::size_t length = read_be16(file, at + 2);
        // The length counts its own two bytes but not the marker, so less than 2 is impossible and
        // the segment ends at at + 2 + length.
        if (length < 2 || at + 2 + length > file.size()) return {};
        const std::size_t body = at + 4;
        if (marker == 0xe2 && length >= 2 + k_icc_chunk_name.size() + 2 && starts_with(file, body, k_icc_chunk_name)) {
            const std::uint8_t sequence = file[body + 12], count = file[body + 13];
            if (sequence == 0 || count == 0 || sequence > count) return {};
            if (chunks.empty()) chunks.resize(count);
            if (chunks.size() != count || !chunks[sequence - 1].empty()) return {};
            // What is left after the length field, the 12-byte name and the two numbering bytes: a
            // length of 100 carries 84 profile bytes.
            chunks[sequence - 1] = file.subspan(body + 14, length - 2 - 14);
        }
        at += 2 + length;
    }
    std::vector<std::uint8_t> profile;
    for (const auto& chunk : chunks) {
        if (chunk.empty()) return {};
        profile.insert(profile.end(), chunk.begin(), chunk.end());
    }
    return profile;
}

std::vector<std::uint8_t> webp_icc_profile(std::span<const std::uint8_t> file) {
    // Only a file whose first chunk is VP8X is searched; the walk below starts at that chunk and
    // steps over it like any other.
    if (!starts_with(file, 0, "RIFF") || !starts_with(file, 8, "WEBPVP8X")) return {};
    for (std::size_t at = 12; at + 8 <= file.size();) {
        const std::size_t size = read_le32(file, at + 4);
        // The loop condition keeps this subtraction from wrapping below zero.
        if (size > file.size() - at - 8) return {};
        if (starts_with(file, at, "ICCP")) return {file.begin() + at + 8, file.begin() + at + 8 + size};
        // The profile comes before the picture's data.
        if (starts_with(file, at, "VP8 ") || starts_with(file, at, "VP8L") || starts_with(file, at, "ANMF")) break;
        // Chunks are padded to an even size that the size field leaves out: a size of 5 moves on
        // by 14 bytes.
        at += 8 + size + (size & 1);
    }
    return {};
}

}  // namespace

ColourSpace jpeg_colour_space(std::span<const std::uint8_t> file) {
    ColourSpace colour;
    colour.icc = jpeg_icc_profile(file);
    return colour;
}

ColourSpace webp_colour_space(std::span<const std::uint8_t> file) {
    ColourSpace colour;
    colour.icc = webp_icc_profile(file);
    return colour;
}

std::optional<ColourSpace> coded_colour_space(std::uint16_t primaries, std::uint16_t transfer) {
    ColourSpace colour;
    switch (transfer) {
        case 1:  // BT.709, BT.601 and BT.2020's curves: shown as sRGB, as displays do
        case 2:  // unspecified
        case 6:
        case 13:  // sRGB
        case 14:
        case 15:
            break;
        case 4:
            colour.transfer = TransferCurve::Gamma;
            colour.gamma = 2.2;
            break;
        case 5:
            colour.transfer = TransferCurve::Gamma;
            colour.gamma = 2.8;
            break;
        case 8:
            colour.transfer = TransferCurve::Linear;
            break;
        default:
            return std::nullopt;
    }
    // Primaries stay absent here, which ColourSpace takes as sRGB's.
    if (primaries == 1 || primaries == 2) return colour;
    for (const auto& row : k_coded_primaries)
        if (row.code == primaries) {
            colour.primaries = row.primaries;
            return colour;
        }
    return std::nullopt;
}

}  // namespace corvalind
