/*
 * Cuts a rectangle out of a picture and, as a separate step, encodes an already cut picture.
 * Encoding is steered by two constant tables, one from extension to format and one from format to
 * encoder. The format is settled first, since round corners need alpha and can change it; a format
 * without an encoder ends in an error.
 */
#include "imagefx/crop.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace corvalind {

namespace {

struct CropFormatRow {
    std::string_view extension;
    CropFormat format;
};

// Unknown rows are written as PNG, as is an extension missing here, while Unwritable ones end in
// an error. Matching is exact, so the extension must already be lower-cased.
constexpr std::array<CropFormatRow, 26> k_crop_formats{{
    {"png", CropFormat::Png},        {"apng", CropFormat::Png},       {"jpg", CropFormat::Jpeg},
    {"jpeg", CropFormat::Jpeg},      {"jfif", CropFormat::Jpeg},      {"gif", CropFormat::Gif},
    {"webp", CropFormat::WebP},      {"tif", CropFormat::Tiff},       {"tiff", CropFormat::Tiff},
    {"bmp", CropFormat::Bmp},        {"ico", CropFormat::Ico},        {"avif", CropFormat::Avif},
    {"tga", CropFormat::Unwritable}, {"dds", CropFormat::Unwritable}, {"hdr", CropFormat::Unwritable},
    {"exr", CropFormat::Unwritable}, {"pbm", CropFormat::Unwritable}, {"pam", CropFormat::Unwritable},
    {"ppm", CropFormat::Unwritable}, {"pgm", CropFormat::Unwritable}, {"pnm", CropFormat::Unwritable},
    {"ff", CropFormat::Unwritable},  {"qoi", CropFormat::Unwritable}, {"pcx", CropFormat::Unwritable},
    {"", CropFormat::Unknown},       {"svg", CropFormat::Unknown},
}};

using Writer = Result<EncodedBytes> (*)(const Picture&);

// Fixes the quality so that the JPEG encoder fits the one-argument Writer signature.
Result<EncodedBytes> write_jpeg_75(const Picture& p) { return encode_jpeg_bytes(p, 75); }

struct CropWriterRow {
    CropFormat format;
    Writer write;
};

constexpr std::array<CropWriterRow, 8> k_crop_writers{{
    {CropFormat::Png, encode_png_bytes},
    {CropFormat::Jpeg, write_jpeg_75},
    {CropFormat::Gif, encode_gif_bytes},
    {CropFormat::WebP, encode_webp_lossless_bytes},
    {CropFormat::Tiff, encode_tiff_bytes},
    {CropFormat::Bmp, encode_bmp_keeping_alpha_bytes},
    {CropFormat::Ico, encode_ico_own_size_bytes},
    {CropFormat::Avif, encode_avif_bytes},
}};

}  // namespace

std::optional<Picture> crop_picture(const Picture& picture, const CropRect& rect) {
    // The start is checked first because the unsigned subtractions below would wrap if it lay past
    // the edge.
    if (rect.x >= picture.width || rect.y >= picture.height || rect.w == 0 || rect.h == 0) return std::nullopt;
    // In a picture 100 wide, x = 80 and w = 50 give min(50, 20) = 20 columns. Comparing with the
    // remainder also avoids an overflowing x + w.
    const std::uint32_t cw = std::min(rect.w, picture.width - rect.x);
    const std::uint32_t ch = std::min(rect.h, picture.height - rect.y);
    Picture out = make_picture(cw, ch, picture.layout);
    const std::size_t bpp = bytes_per_pixel(picture.layout);
    for (std::uint32_t j = 0; j < ch; ++j)
        std::memcpy(out.row(j), picture.row(rect.y + j) + std::size_t(rect.x) * bpp, out.row_bytes());
    return out;
}

void apply_rounded_corners_alpha(Picture& rgba, std::uint32_t radius) {
    const std::uint32_t w = rgba.width, h = rgba.height;
    // Half the shorter side at most keeps the four r × r corner squares from overlapping, so no
    // pixel is faded twice.
    const std::uint32_t r = std::min({w / 2, h / 2, radius});
    if (r == 0) return;
    const float rf = float(r);
    auto corner = [&](std::uint32_t col0, std::uint32_t row0, float cx, float cy) {
        for (std::uint32_t j = row0; j < row0 + r; ++j) {
            std::uint8_t* row = rgba.row(j);
            for (std::uint32_t i = col0; i < col0 + r; ++i) {
                const float dx = (float(i) + 0.5f) - cx, dy = (float(j) + 0.5f) - cy;
                const float d = std::sqrt(dx * dx + dy * dy);
                // Coverage falls from 1 to 0 across one pixel around the circle. With r = 10,
                // pixel (2, 3) of the top-left corner has d ≈ 9.92 and c ≈ 0.575, so an alpha of
                // 255 becomes 146.
                const float c = std::clamp(rf - d + 0.5f, 0.0f, 1.0f);
                if (c >= 1.0f) continue;
                std::uint8_t& a = row[std::size_t(i) * 4 + 3];
                a = std::uint8_t(std::trunc(std::min(255.0f, std::max(0.0f, float(a) * c))));
            }
        }
    };
    const float right = float(w) - rf, bottom = float(h) - rf;
    corner(0, 0, rf, rf);
    corner(w - r, 0, right, rf);
    corner(0, h - r, rf, bottom);
    corner(w - r, h - r, right, bottom);
}

CropFormat crop_format_for_extension(std::string_view extension) {
    for (const auto& row : k_crop_formats)
        if (row.extension == extension) return row.format;
    return CropFormat::Unknown;
}

Result<EncodedPicture> encode_cropped_picture(Picture cropped, std::string_view extension, std::uint32_t radius) {
    CropFormat format = crop_format_for_extension(extension);
    std::string out_extension(extension);
    if (radius > 0) {
        // Must come before the fading, which steps four bytes a pixel and changes the fourth.
        cropped = convert_picture(cropped, PixelLayout::Rgba8);
        apply_rounded_corners_alpha(cropped, radius);
        // JPEG holds no alpha: the round corners need PNG.
        if (format == CropFormat::Jpeg) format = CropFormat::Unknown;
    }
    // Format and extension change together here, so a rounded "jpg" leaves as PNG under "png";
    // "apng" is already Png and keeps its extension.
    if (format == CropFormat::Unknown) format = CropFormat::Png, out_extension = "png";
    for (const auto& row : k_crop_writers) {
        if (row.format != format) continue;
        auto bytes = CV_TRY(row.write(cropped));
        return EncodedPicture{std::move(bytes), std::move(out_extension)};
    }
    // Only Unwritable gets here, with the source's extension still in place for the message.
    return error("Crop can't write ." + out_extension + " pictures");
}

}  // namespace corvalind
