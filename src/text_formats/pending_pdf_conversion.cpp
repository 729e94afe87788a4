// Stand-in for the PDF converter until it is built: a plain failure, never a
// pretended output. Remove this file when the converter lands.

#include "text_formats/document_conversions.hpp"

namespace corvalind {

Result<std::vector<std::filesystem::path>> convert_pdf_document(const std::filesystem::path&, std::string_view,
                                                                const std::function<void(float)>&) {
    return error("PDF conversion is not available yet");
}

}  // namespace corvalind
