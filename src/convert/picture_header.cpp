/*
 * Finds a picture's dimensions from header bytes alone, with no pixel decoding. Both public
 * readers open the file and take its first 24 bytes; a PNG is answered from those, while a JPEG
 * needs the same stream again to walk its marker segments. Failures of any kind, from an unopened
 * file to a zero side, come back as an empty optional.
 */
#include "convert/picture_header.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <vector>

namespace corvalind {

namespace {

std::uint32_t be16(const std::uint8_t* p) { return std::uint32_t(p[0]) << 8 | p[1]; }
std::uint32_t be32(const std::uint8_t* p) { return be16(p) << 16 | be16(p + 2); }

std::optional<PictureSize> sized(std::uint32_t w, std::uint32_t h) {
    if (w == 0 || h == 0) return std::nullopt;
    return PictureSize{w, h};
}

std::optional<PictureSize> png_size(const std::vector<std::uint8_t>& b) {
    static constexpr std::array<std::uint8_t, 8> k_signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // 24 bytes are the signature (8), the chunk's length and type (4 + 4), then width and height
    // (4 + 4).
    if (b.size() < 24 || !std::equal(k_signature.begin(), k_signature.end(), b.begin())) return std::nullopt;
    if (b[12] != 'I' || b[13] != 'H' || b[14] != 'D' || b[15] != 'R') return std::nullopt;
    return sized(be32(&b[16]), be32(&b[20]));
}

// Walks the markers up to the first start of frame. Exif thumbnails sit in
// APP1, which the walk skips whole, so their frames are never taken.
std::optional<JpegFrame> jpeg_frame(std::ifstream& in, const std::vector<std::uint8_t>& head) {
    if (head.size() < 2 || head[0] != 0xff || head[1] != 0xd8) return std::nullopt;
    // A file shorter than 24 bytes left the stream in a failed state, in which the seek and later
    // reads would fail.
    in.clear();
    in.seekg(2);
    for (int markers = 0; markers < 4096; ++markers) {
        std::uint8_t m[4];
        if (!in.read(reinterpret_cast<char*>(m), 2) || m[0] != 0xff) return std::nullopt;
        // Extra 0xff bytes may pad the space before a marker code.
        while (m[1] == 0xff)
            if (!in.read(reinterpret_cast<char*>(&m[1]), 1)) return std::nullopt;
        const std::uint8_t marker = m[1];
        // These markers stand alone, with no length field to read.
        if (marker == 0xd8 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) continue;
        if (marker == 0xd9 || marker == 0xda) return std::nullopt;
        if (!in.read(reinterpret_cast<char*>(m), 2)) return std::nullopt;
        const std::uint32_t length = be16(m);
        // The length counts its own two bytes, so a smaller value would wrap around in the skip
        // below: 16 skips 14 more bytes.
        if (length < 2) return std::nullopt;
        const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frame) {
            std::uint8_t f[6];
            if (length < 8 || !in.read(reinterpret_cast<char*>(f), 6)) return std::nullopt;
            // After the precision byte, height comes before width.
            const auto size = sized(be16(&f[3]), be16(&f[1]));
            if (!size) return std::nullopt;
            return JpegFrame{*size, marker, f[0], f[5]};
        }
        in.seekg(std::streamoff(length - 2), std::ios::cur);
    }
    return std::nullopt;
}

// The first bytes, enough for a PNG's size; none when the file cannot be opened.
std::vector<std::uint8_t> read_head(std::ifstream& in) {
    if (!in) return {};
    std::vector<std::uint8_t> head(24);
    in.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
    // A short file keeps just the bytes it had, so the size checks on the head hold.
    head.resize(std::size_t(in.gcount()));
    return head;
}

}  // namespace

std::optional<PictureSize> read_picture_size(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const auto head = read_head(in);
    if (auto png = png_size(head)) return png;
    if (auto frame = jpeg_frame(in, head)) return frame->size;
    return std::nullopt;
}

std::optional<JpegFrame> read_jpeg_frame(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return jpeg_frame(in, read_head(in));
}

}  // namespace corvalind
