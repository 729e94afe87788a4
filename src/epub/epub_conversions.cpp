#include "epub/epub_conversions.hpp"

namespace corvalind {

Result<std::filesystem::path> convert_epub_document(const std::filesystem::path&, std::string_view,
                                                    const std::filesystem::path&) {
    return error("EPUB input is not available yet");
}

}  // namespace corvalind
