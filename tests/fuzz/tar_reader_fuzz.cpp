// The TAR reader over memory, with every header's checksum fixed up so that the fuzzer reaches past it.
// Nothing kept may climb out of the folder.

#include <string>
#include <vector>

#include "archive/archive_read.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvalind;
    std::vector<std::uint8_t> bytes(data, data + size);
    fuzz::fix_tar_checksums(bytes);
    std::uint64_t budget = 64 << 20;
    auto entries = read_tar_entries_from_gz_bytes(bytes, "fuzz.tar.gz", budget);
    if (entries)
        for (const ArchiveEntry& entry : *entries)
            fuzz::require(fuzz::stays_inside(entry.path), "entry paths stay inside");
    return 0;
}
