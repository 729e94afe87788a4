// Sniffing and decoding with the real limits, as every image path of the program does.

#include "convert/image_load.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)corvalind::load_image_from_bytes({data, size}, "fuzz");
    return 0;
}
