#pragma once
// The pictures the editor page is sent: the first preview, the full picture
// under its cap, and the alpha test. Float pictures go out as 16-bit PNGs,
// which the page can decode.

#include <cstdint>
#include <filesystem>

#include "base/result.hpp"
#include "convert/image_encoders.hpp"

namespace corvalind {

inline constexpr std::uint32_t k_editor_preview_limit = 1600;
inline constexpr std::uint32_t k_editor_full_limit = 8192;

struct EditorPng {
    EncodedBytes png;  // a JPEG for a JPEG's preview
    std::uint32_t width = 0;  // see each function
    std::uint32_t height = 0;
};

// The preview, longer side capped at 1600: a JPEG of quality 95 for a JPEG
// source, else a PNG; width and height are the picture's size as loaded. A
// JPEG may decode at a reduced DCT scale that keeps the preview's size.
Result<EditorPng> load_editor_preview_png(const std::filesystem::path& path);

// The picture capped at 8192 as PNG, with the size of that PNG.
Result<EditorPng> load_image_as_capped_png(const std::filesystem::path& path);

// The full picture for the page: as load_image_as_capped_png, except that a
// JPEG which every engine decodes to the picture we decode (8-bit grey or
// colour, Huffman coded, no turn, sRGB or no profile, within the cap) goes
// as its own bytes. Decoded all the same, so a damaged file fails with the
// loader's text.
Result<EditorPng> load_editor_full_picture(const std::filesystem::path& path);

// Whether the decoded layout has an alpha channel; false when it cannot be decoded.
bool editor_picture_has_alpha(const std::filesystem::path& path);

// The picture as PNG, float layouts as 16-bit.
Result<EncodedBytes> encode_page_png_bytes(const Picture& picture);

}  // namespace corvalind
