// The EXIF orientation reader: any answer outside 1 to 8 is a finding.

#include "convert/orientation.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int orientation = corvalind::exif_orientation({data, size});
    corvalind::fuzz::require(orientation >= 1 && orientation <= 8, "orientation 1 to 8");
    return 0;
}
