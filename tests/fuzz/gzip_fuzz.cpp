// gzip members joined, from a file, under a small budget; and the check of whether the content is a tar.

#include "archive/archive_members.hpp"
#include "archive/archive_read.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvalind;
    const auto path = fuzz::write_scratch_file(data, size, "fuzz.gz");
    std::uint64_t budget = 64 << 20;
    auto bytes = gunzip_file_to_memory(path, budget);
    if (bytes) fuzz::require(bytes->size() <= 64 << 20, "within the budget");
    auto holds = gz_holds_tar_files(path, "fuzz.gz", 64 << 20);
    fuzz::require(holds.ok() == bytes.ok(), "the tar check fails exactly when the stream does");
    return 0;
}
