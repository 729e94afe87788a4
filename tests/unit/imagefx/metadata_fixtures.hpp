#pragma once
// JPEG segments, PNG chunks and EXIF blocks assembled by the tests.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvalind::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

inline Bytes concat(std::initializer_list<Bytes> parts) {
    std::size_t size = 0;
    for (const Bytes& p : parts) size += p.size();
    Bytes out(size);
    auto at = out.begin();
    for (const Bytes& p : parts) at = std::copy(p.begin(), p.end(), at);
    return out;
}

// FF marker, the big-endian length, the payload.
inline Bytes jpeg_segment(std::uint8_t marker, const Bytes& payload) {
    const std::size_t length = payload.size() + 2;
    Bytes out{0xFF, marker, std::uint8_t(length >> 8), std::uint8_t(length)};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// The length, type and data of a PNG chunk; the CRC is not checked by the passes, but is right.
inline std::uint32_t png_crc(const Bytes& typed_data) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::uint8_t b : typed_data) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c ^ 0xFFFFFFFFu;
}

inline Bytes png_chunk(std::string_view type, const Bytes& data) {
    Bytes typed = concat({bytes_of(type), data});
    const std::uint32_t n = std::uint32_t(data.size()), crc = png_crc(typed);
    Bytes out{std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)};
    out.insert(out.end(), typed.begin(), typed.end());
    for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(crc >> s));
    return out;
}

// The chunks of a PNG file after its signature, each as its whole bytes.
inline std::vector<Bytes> png_chunks(const Bytes& png) {
    std::vector<Bytes> chunks;
    for (std::size_t p = 8; p + 12 <= png.size();) {
        const std::size_t n = std::size_t(png[p]) << 24 | png[p + 1] << 16 | png[p + 2] << 8 | png[p + 3];
        chunks.emplace_back(png.begin() + long(p), png.begin() + long(p + n + 12));
        p += n + 12;
    }
    return chunks;
}

// A big-endian TIFF structure with one IFD0 entry: Orientation (SHORT).
inline Bytes tiff_with_orientation(std::uint16_t orientation) {
    return {'M',
            'M',
            0,
            42,
            0,
            0,
            0,
            8,
            0,
            1,
            0x01,
            0x12,
            0,
            3,
            0,
            0,
            0,
            1,
            std::uint8_t(orientation >> 8),
            std::uint8_t(orientation),
            0,
            0,
            0,
            0,
            0,
            0};
}

inline Bytes exif_app1_payload(std::uint16_t orientation) {
    return concat({bytes_of(std::string_view("Exif\0\0", 6)), tiff_with_orientation(orientation)});
}

}  // namespace corvalind::testing
