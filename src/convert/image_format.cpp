/*
 * Tells a picture's format from its leading bytes alone. The input is cut to 16 bytes and compared
 * with a table of signatures from the top, and the format of the first match is the answer. Bytes
 * that match nothing give nullopt rather than an error.
 */
#include "convert/image_format.hpp"

#include <string_view>

namespace corvalind {

namespace {

// '?' in a signature matches any byte (only used where no format byte is '?').
struct Signature {
    std::string_view bytes;
    ImageFormat format;
};

using namespace std::string_view_literals;

// Order matters: the first match decides.
constexpr Signature k_signatures[] = {
    {"\x89PNG\r\n\x1a\n"sv, ImageFormat::Png},
    {"\xff\xd8\xff"sv, ImageFormat::Jpeg},
    {"GIF89a"sv, ImageFormat::Gif},
    {"GIF87a"sv, ImageFormat::Gif},
    {"RIFF????WEBP"sv, ImageFormat::WebP},
    {"MM\0*"sv, ImageFormat::Tiff},
    {"II*\0"sv, ImageFormat::Tiff},
    {"DDS "sv, ImageFormat::Dds},
    {"BM"sv, ImageFormat::Bmp},
    {"\0\0\1\0"sv, ImageFormat::Ico},
    {"#?RADIANCE"sv, ImageFormat::RadianceHdr},
    {"\0\0??ftypavif"sv, ImageFormat::Avif},
    {"v/1\1"sv, ImageFormat::OpenExr},
    {"qoif"sv, ImageFormat::Qoi},
    {"P1"sv, ImageFormat::Pnm},
    {"P2"sv, ImageFormat::Pnm},
    {"P3"sv, ImageFormat::Pnm},
    {"P4"sv, ImageFormat::Pnm},
    {"P5"sv, ImageFormat::Pnm},
    {"P6"sv, ImageFormat::Pnm},
    {"P7"sv, ImageFormat::Pnm},
    {"farbfeld"sv, ImageFormat::Farbfeld},
};

// The signature's own length counts, so zero bytes inside it are compared too. The cast keeps
// bytes such as 0x89 from comparing as negative where char is signed.
bool matches(std::span<const std::uint8_t> head, std::string_view signature) {
    if (head.size() < signature.size()) return false;
    for (std::size_t i = 0; i < signature.size(); ++i)
        if (signature[i] != '?' && head[i] != std::uint8_t(signature[i])) return false;
    return true;
}

}  // namespace

std::optional<ImageFormat> sniff_image_format(std::span<const std::uint8_t> head) {
    // The longest signature is 12 bytes, so the cut loses no match.
    if (head.size() > 16) head = head.first(16);
    for (const auto& s : k_signatures)
        if (matches(head, s.bytes)) return s.format;
    return std::nullopt;
}

}  // namespace corvalind
