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
// valid UTF-8; otherwise k_no_qr_code_found, or the loader's text. Every
// picture the converter reads is read the same way (load_image_any).
Result<std::string> decode_qr_from_image_file(const std::filesystem::path& path);

}  // namespace corvalind
