#pragma once
// The editor's resize: exactly w × h with Lanczos3 in the source's layout,
// encoded by the source's extension. Sizes and memory are checked before
// anything is allocated.

#include <cstdint>
#include <string_view>

#include "base/result.hpp"
#include "convert/picture.hpp"
#include "imagefx/crop.hpp"

namespace corvalind {

inline constexpr std::uint32_t k_resize_max_side = 20000;
// One picture buffer may take at most this much memory.
inline constexpr std::uint64_t k_picture_buffer_budget = 2ull << 30;

// 1 to 20000 on each side, both ends included.
bool resize_size_allowed(std::uint32_t width, std::uint32_t height);

enum class ResizeEncoding { Jpeg92, WebPLossy90, Png };

// "jpg" and "jpeg" → JPEG, "webp" → lossy WebP, anything else → PNG.
ResizeEncoding resize_encoding_for_extension(std::string_view extension);

// Whether every buffer of the resize and its encoding fits the budget (and
// the encoder's side limit): the resized picture in `layout`, and the 8-bit
// copy a lossy encoder makes.
bool resize_fits_budget(PixelLayout layout, std::uint32_t width, std::uint32_t height, ResizeEncoding encoding);

// Resizes to exactly width × height and encodes; call resize_fits_budget first.
Result<EncodedPicture> resize_and_encode_picture(const Picture& picture, std::uint32_t width, std::uint32_t height,
                                                 ResizeEncoding encoding);

}  // namespace corvalind
