// stats.json content: what the strict reader accepts is written and read back equal.

#include "fuzz_support.hpp"
#include "lib/stats/stats.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvalind;
    auto stats = parse_stats({reinterpret_cast<const char*>(data), size});
    if (!stats) return 0;
    auto again = parse_stats(serialize_stats(*stats));
    fuzz::require(again.ok() && *again == *stats, "round trip equal");
    return 0;
}
