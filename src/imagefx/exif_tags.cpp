#include "imagefx/exif_tags.hpp"

namespace corvalind {

Status edit_image_exif_tags(const std::filesystem::path&, const std::filesystem::path&, const nlohmann::json&) {
    return error("Tags is not available yet");
}

}  // namespace corvalind
