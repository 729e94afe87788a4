#include "epub/epub_writer.hpp"

namespace corvalind {

Result<std::filesystem::path> convert_to_epub(const std::filesystem::path&, const std::filesystem::path&) {
    return error("EPUB output is not available yet");
}

}  // namespace corvalind
