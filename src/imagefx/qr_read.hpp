#pragma once
// Reading the QR code in a picture.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace corvalind {

// The failure of a picture that loaded but holds no code that decodes to UTF-8 text.
inline constexpr std::string_view k_no_qr_code_found = "No QR code found";

// The text of the first QR code in the full-size grey picture whose bytes are
// valid UTF-8; otherwise k_no_qr_code_found, or the reader's or loader's text.
// HEIC, HEIF and AVIF go through their own decoder (the frame grab as
// fall-back); other files are decoded by their content.
Result<std::string> decode_qr_from_image_file(const std::filesystem::path& path);

}  // namespace corvalind
