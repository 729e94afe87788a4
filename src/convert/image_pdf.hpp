#pragma once
// A one-page PDF showing one picture over the whole page, 0.75 pt per pixel.

#include "convert/image_encoders.hpp"

namespace corvalind {

Result<EncodedBytes> write_image_pdf_bytes(const Picture& picture);

}  // namespace corvalind
