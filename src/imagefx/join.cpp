#include "imagefx/join.hpp"

namespace corvalind {

Result<std::filesystem::path> join_images_to_png(const std::vector<std::filesystem::path>&,
                                                 const std::filesystem::path&, const nlohmann::json&) {
    return error("Join is not available yet");
}

}  // namespace corvalind
