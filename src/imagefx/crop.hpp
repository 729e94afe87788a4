#pragma once
// The editor's crop: a rectangle cut at the picture's edges, optional round
// corners faded into the alpha channel, and the writer chosen by the
// source's extension.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "convert/image_encoders.hpp"
#include "convert/picture.hpp"

namespace corvalind {

struct CropRect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
};

// The rectangle cut at the right and bottom edges, in the picture's layout;
// none when it starts outside the picture or is empty.
std::optional<Picture> crop_picture(const Picture& picture, const CropRect& rect);

// Fades the four corners of an Rgba8 picture into transparency along circles
// of radius min(W / 2, H / 2, radius), in single precision; colours stay.
void apply_rounded_corners_alpha(Picture& rgba, std::uint32_t radius);

enum class CropFormat { Png, Jpeg, Gif, WebP, Tiff, Bmp, Ico, Avif, Unwritable, Unknown };

// By the lower-cased extension; the formats we have no writer for are Unwritable.
CropFormat crop_format_for_extension(std::string_view extension);

struct EncodedPicture {
    EncodedBytes bytes;
    std::string extension;
};

// Rounds the corners when `radius` > 0 and encodes the crop for a source
// with the lower-cased `extension`: in its own format where it can be
// written (JPEG at quality 75), else PNG under "png".
Result<EncodedPicture> encode_cropped_picture(Picture cropped, std::string_view extension, std::uint32_t radius);

}  // namespace corvalind
