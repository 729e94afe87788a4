// QR codes through zxing-cpp. Its text() guesses character sets, so the raw
// bytes are taken and only well-formed UTF-8 is accepted.

#include "imagefx/qr_read.hpp"

#include <ZXing/ReadBarcode.h>

#include "base/utf8.hpp"
#include "convert/image_load.hpp"
#include "convert/picture.hpp"

namespace corvalind {

Result<std::string> decode_qr_from_image_file(const std::filesystem::path& path) {
    auto picture = CV_TRY(load_image_any(path));
    // Transparency reads as the white a code is printed on: a drawing's bare
    // background renders as transparent black, which would hide its code.
    if (has_alpha(picture.layout)) picture = flatten_onto_white(picture);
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
