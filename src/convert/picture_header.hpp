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

}  // namespace corvalind
