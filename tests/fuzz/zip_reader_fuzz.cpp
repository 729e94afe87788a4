// The ZIP reader through libzip, from a file as the program reads one.

#include "archive/archive_read.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvalind;
    const auto path = fuzz::write_scratch_file(data, size, "fuzz.zip");
    std::uint64_t budget = 64 << 20;
    auto entries = read_zip_entries(path, budget);
    if (entries)
        for (const ArchiveEntry& entry : *entries) fuzz::require(fuzz::stays_inside(entry.path), "entry paths stay inside");
    return 0;
}
