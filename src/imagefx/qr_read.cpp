// QR codes through zxing-cpp. Its text() guesses character sets, so the raw
// bytes are taken and only well-formed UTF-8 is accepted.

#include "imagefx/qr_read.hpp"

#include <ZXing/ReadBarcode.h>

#include "base/file_names.hpp"
#include "base/regular_file.hpp"
#include "base/utf8.hpp"
#include "convert/image_load.hpp"

namespace corvalind {

namespace {

// The loaders refuse anything larger.
constexpr std::uint64_t k_max_source_bytes = 1ull << 30;

constexpr std::string_view k_container_extensions[] = {"heic", "heif", "avif"};

bool is_container_picture(const std::filesystem::path& path) {
    const std::string ext = document_extension_key(path);
    for (std::string_view e : k_container_extensions)
        if (ext == e) return true;
    return false;
}

Result<Picture> load_picture(const std::filesystem::path& path) {
    if (is_container_picture(path)) return load_image_any(path);
    const std::string name = file_name_or_default(path);
    auto bytes = read_regular_file_bytes(path, k_max_source_bytes);
    if (!bytes) return error("Couldn't read " + name + ": " + bytes.error());
    return load_image_from_bytes(*bytes, name);
}

}  // namespace

Result<std::string> decode_qr_from_image_file(const std::filesystem::path& path) {
    auto picture = CV_TRY(load_picture(path));
    const Picture grey = convert_picture(picture, PixelLayout::Grey8);
    picture.samples = {};

    const ZXing::ImageView view(grey.samples.data(), int(grey.width), int(grey.height), ZXing::ImageFormat::Lum);
    const auto results = ZXing::ReadBarcodes(view, ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode));
    for (const ZXing::Result& result : results) {
        if (!result.isValid()) continue;
        const auto& bytes = result.bytes();
        std::string text(bytes.begin(), bytes.end());
        if (is_valid_utf8(text)) return text;
    }
    return error(std::string(k_no_qr_code_found));
}

}  // namespace corvalind
