#pragma once
// What every editor save shares once its output is written, and the capped
// load that the operation saves draw on.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/result.hpp"
#include "convert/picture.hpp"
#include "lib/app/app.hpp"

namespace corvalind {

inline constexpr std::uint32_t k_editor_full_side = 8192;

// Registers the output as a new item, shows the saved toast with its Show
// link, places its desktop icon and hides the editor window. Cannot fail.
void finish_editor_save(const AppHandle& app, const std::filesystem::path& output);

// The picture scaled down so that its longer side is at most `longer_side`
// (the box truncated in single precision, the fit by the smaller ratio,
// Lanczos3); a picture within the limit comes back unchanged.
Picture cap_longer_side(Picture picture, std::uint32_t longer_side);

// Writes an edited picture beside the source under "{stem} Edit": JPEG
// quality 92 for jpg and jpeg sources, else an RGBA PNG.
Result<std::filesystem::path> save_editor_picture(const std::filesystem::path& source, const Picture& picture);

}  // namespace corvalind
