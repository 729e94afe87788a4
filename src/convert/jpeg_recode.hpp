#pragma once
// A JPEG re-encoded as JPEG a strip at a time: one thread decodes the next strips while this one encodes the
// last, so that neither the whole picture nor the whole new file is held.

#include <cstdint>
#include <functional>
#include <string>

#include "base/result.hpp"
#include "convert/jpeg_rows.hpp"

namespace corvalind {

// Every row of the started `reader` encoded into `fd` as encode_jpeg_bytes would encode the decoded picture;
// a file that turns out damaged fails with `damaged_text`. `progress`, when given, hears the share of rows
// encoded so far (0 to 1), on this thread.
Status recode_jpeg_rows(JpegRowReader& reader, std::uint8_t quality, int fd, const std::string& damaged_text,
                        const std::function<void(float)>& progress = {});

}  // namespace corvalind
