#pragma once
// The image family's conversion targets: label → encoder and extension.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "convert/image_encoders.hpp"

namespace corvalind {

struct EncodedImage {
    EncodedBytes bytes;
    std::string extension;  // without the dot
};

// The label is compared after ASCII upper-casing ("jpg" is JPG); an unknown
// one fails with "unknown format {label}" as given.
Result<EncodedImage> encode_image_for_target(const Picture& picture, std::string_view label);

// Loads the file, encodes it for the target and writes the result beside it
// under its stem and a free name; answers the written path. `progress`, when
// given, hears 0.12 once decoded, 0.92 once encoded and 1 once written.
Result<std::filesystem::path> convert_image_file(const std::filesystem::path& source, std::string_view label,
                                                 const std::function<void(float)>& progress = {});

}  // namespace corvalind
