// The text reader from a file: whatever it answers is valid UTF-8.

#include "base/unicode_text.hpp"
#include "base/utf8.hpp"
#include "fuzz_support.hpp"
#include "text_formats/text_reading.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvalind;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The code point helpers are total over any bytes.
    (void)trim_white_space(bytes);
    (void)is_blank_text(bytes);
    fuzz::require(is_valid_utf8(decode_utf8_lossy_per_byte(bytes)), "lossy repair is valid");

    const auto path = fuzz::write_scratch_file(data, size, "fuzz.txt");
    auto text = read_text_file_any_encoding(path);
    if (text) fuzz::require(is_valid_utf8(*text), "text read is valid UTF-8");
    return 0;
}
