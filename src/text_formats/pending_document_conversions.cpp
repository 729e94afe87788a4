// Stand-ins for the text document converters until they are built: each
// answers a plain failure, never a pretended output. Remove a function here
// when its converter lands.

#include "text_formats/document_conversions.hpp"

namespace corvalind {

Result<std::filesystem::path> convert_epub_document(const std::filesystem::path&, std::string_view,
                                                    const std::filesystem::path&) {
    return error("EPUB conversion is not available yet");
}

}  // namespace corvalind
