// ICO: the largest entry is read (PNG or bitmap data); icons are written as
// one RGBA PNG entry, 256 x 256 or at the picture's own size.

#include <cmath>
#include <cstring>

#include "base/refusals.hpp"
#include "convert/byte_io.hpp"
#include "convert/image_decoders.hpp"
#include "convert/image_encoders.hpp"
#include "convert/resample.hpp"

namespace corvalind {

namespace {

// The 256 limit bounds both encoders, and their directory entry depends on it because it keeps
// each side in one byte.
constexpr std::uint32_t k_icon_side = 256;
constexpr std::size_t k_directory_entry = 16;

// One PNG entry; a side of 256 is written as 0 in the directory.
Result<EncodedBytes> encode_ico_entry(const Picture& rgba) {
    auto png = CV_TRY(encode_png_bytes(rgba));
    EncodedBytes out;
    out.reserve(6 + k_directory_entry + png.size());
    put_le16(out, 0);
    put_le16(out, 1);  // icon
    put_le16(out, 1);  // one entry
    // Masking turns 256 into 0 and leaves 1 to 255 alone. Both callers keep the sides at 256 or
    // less; a side of 300 would be stored as 44.
    out.push_back(std::uint8_t(rgba.width & 0xFF));
    out.push_back(std::uint8_t(rgba.height & 0xFF));
    out.insert(out.end(), {0, 0});  // no palette, reserved
    put_le16(out, 1);  // planes
    put_le16(out, 32);  // bits per pixel
    put_le32(out, std::uint32_t(png.size()));
    // The PNG starts right behind the 6-byte header and the single 16-byte entry, so its offset is
    // 22.
    put_le32(out, std::uint32_t(6 + k_directory_entry));
    out.insert(out.end(), png.begin(), png.end());
    return out;
}

}  // namespace

DecodeResult decode_ico(ImageBytes bytes, const ImageDecodeLimits& limits) {
    if (bytes.size() < 6) return DecodeFailure::Damaged;
    const std::uint32_t count = read_le16(bytes, 4);
    // The whole directory must be present before the loop below indexes into it.
    if (count == 0 || bytes.size() < 6 + count * k_directory_entry) return DecodeFailure::Damaged;
    std::size_t best = 0;
    std::uint64_t best_score = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = 6 + i * k_directory_entry;
        // A stored side of 0 means 256, so neither side is ever 0 here. Every score is therefore
        // above 0, and the first entry always replaces the starting `best`.
        const std::uint64_t w = bytes[at] ? bytes[at] : 256, h = bytes[at + 1] ? bytes[at + 1] : 256;
        // Area decides first and the bit depth breaks ties: 32 x 32 at 32 bits scores 262176, at 8
        // bits 262152. On equal scores the earlier entry stays.
        const std::uint64_t score = (w * h) << 8 | read_le16(bytes, at + 6);
        if (score > best_score) best_score = score, best = at;
    }
    const std::uint32_t size = read_le32(bytes, best + 8), offset = read_le32(bytes, best + 12);
    // The offset is tested first so that the subtraction cannot wrap, and no sum of two file
    // values is formed.
    if (offset > bytes.size() || size > bytes.size() - offset) return DecodeFailure::Damaged;
    const ImageBytes data = bytes.subspan(offset, size);
    if (data.size() >= 8 && std::memcmp(data.data(), "\x89PNG\r\n\x1a\n", 8) == 0) return decode_png(data, limits);
    return decode_dib(data, 0, true, limits);
}

Result<EncodedBytes> encode_ico_256_bytes(const Picture& picture) {
    const std::uint32_t longer = std::max(picture.width, picture.height);
    const float scale = longer <= k_icon_side ? 1.0f : float(k_icon_side) / float(longer);
    auto side = [&](std::uint32_t v) {
        // A very thin picture would round to 0: 2000 x 1 scales by 0.128, and the short side is
        // raised to 1.
        return std::max<std::uint32_t>(1, std::uint32_t(std::round(float(v) * scale)));
    };
    const std::uint32_t w = std::min(side(picture.width), k_icon_side), h = std::min(side(picture.height), k_icon_side);
    const Picture fitted = convert_picture(resample(picture, w, h, ResampleFilter::Lanczos3), PixelLayout::Rgba8);

    Picture canvas = make_picture(k_icon_side, k_icon_side, PixelLayout::Rgba8);
    // A 1024 x 512 picture becomes 256 x 128 and lands at left 0, top 64. Smaller pictures keep
    // their size and only get a margin.
    const std::uint32_t left = (k_icon_side - w) / 2, top = (k_icon_side - h) / 2;
    // Over a fully transparent canvas, drawing by alpha leaves the pixels as they are.
    for (std::uint32_t y = 0; y < h; ++y)
        std::memcpy(canvas.row(top + y) + left * 4, fitted.row(y), fitted.row_bytes());

    return encode_ico_entry(canvas);
}

Result<EncodedBytes> encode_ico_own_size_bytes(const Picture& picture) {
    // Checked before the conversion, since a larger side does not fit the directory entry.
    if (picture.width > k_icon_side || picture.height > k_icon_side) return error(refusal_text(k_refuse_ico_size));
    return encode_ico_entry(convert_picture(picture, PixelLayout::Rgba8));
}

}  // namespace corvalind
