#pragma once
// Naming and encoding of the pictures the editor saves by kind of edit:
// "bg" always an RGBA PNG "{stem} With Background.png"; "redact" and every
// other kind "{stem} Redacted" or "{stem} Edit", a JPEG of quality 92 for a
// .jpg or .jpeg source and an RGBA PNG for anything else.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "base/result.hpp"

namespace corvalind {

// Decodes `bytes` by their content (any raster format the loader knows),
// failures naming the source, and writes the output beside the source under
// a free name; answers its path.
Result<std::filesystem::path> save_editor_png_bytes(const std::filesystem::path& source,
                                                    std::span<const std::uint8_t> bytes, const std::string& kind);

}  // namespace corvalind
