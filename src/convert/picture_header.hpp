#pragma once
// A picture's size read from the first bytes of its file, without decoding:
// what a batch needs to judge how much memory a file will take.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace corvalind {

struct PictureSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// PNG and JPEG; none for other formats, a damaged header or a zero side.
std::optional<PictureSize> read_picture_size(const std::filesystem::path& file);

// A JPEG's first frame: its size, its start-of-frame marker (0xC0 baseline,
// 0xC1 extended, 0xC2 progressive, the others lossless or arithmetic), its
// bits per sample and its number of components; none for other files.
struct JpegFrame {
    PictureSize size;
    std::uint8_t marker = 0;
    std::uint8_t precision = 0;
    std::uint8_t components = 0;
};
std::optional<JpegFrame> read_jpeg_frame(const std::filesystem::path& file);

}  // namespace corvalind
