#pragma once
// The image family's conversion targets: label → encoder and extension.

#include <filesystem>
#include <functional>
#include <string>

#include "base/target_label.hpp"
#include "convert/image_encoders.hpp"

namespace corvalind {

struct EncodedImage {
    EncodedBytes bytes;
    std::string extension;  // without the dot
};

// "jpg" is JPG; an unknown label fails with "unknown format {label}" as written.
Result<EncodedImage> encode_image_for_target(const Picture& picture, const TargetLabel& label);

// Loads the file, encodes it for the target and writes the result beside it
// under its stem and a free name; answers the written path. `progress`, when
// given, hears 0.12 once decoded, 0.92 once encoded and 1 once written.
Result<std::filesystem::path> convert_image_file(const std::filesystem::path& source, const TargetLabel& label,
                                                 const std::function<void(float)>& progress = {});

}  // namespace corvalind
