// One of our own decoders alone (CORVALIND_FUZZ_DECODER names it), under the real limits. A picture it answers
// must be whole: its samples fill exactly width × height pixels.

#include "convert/image_decoders.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvalind;
    const DecodeResult result = CORVALIND_FUZZ_DECODER({data, size}, ImageDecodeLimits{});
    if (const auto* decoded = std::get_if<Decoded>(&result)) {
        const Picture& p = decoded->picture;
        fuzz::require(p.width >= 1 && p.height >= 1 && p.width <= 32768 && p.height <= 32768, "size within limits");
        fuzz::require(p.samples.size() == std::size_t(p.height) * p.row_bytes(), "samples fill the picture");
    }
    return 0;
}
