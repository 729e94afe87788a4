#pragma once
// The exact failure texts of a missing ffmpeg and a missing PDF module. The
// failure texts recognise them byte for byte and show them on their own.

#include <string_view>

namespace corvalind {

inline constexpr std::string_view k_ffmpeg_missing_text = "Video and audio support is missing — reinstall Corvalind.";
inline constexpr std::string_view k_pdf_missing_text = "PDF support is missing. Reinstall Corvalind.";

}  // namespace corvalind
