// The ZIP reader through libzip, from a file as the program reads one: whole, and streamed into a file as
// extraction does (stored and deflated members read straight from their place in the file).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/archive_members.hpp"
#include "archive/archive_read.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvalind;
    const auto path = fuzz::write_scratch_file(data, size, "fuzz.zip");
    std::uint64_t budget = 64 << 20;
    auto entries = read_zip_entries(path, budget);
    if (entries)
        for (const ArchiveEntry& entry : *entries)
            fuzz::require(fuzz::stays_inside(entry.path), "entry paths stay inside");

    const auto out = fuzz::scratch_folder() / "member";
    std::uint64_t streamed_budget = 64 << 20;
    std::size_t index = 0;
    const Status streamed = walk_zip_members(
        path, "fuzz.zip", streamed_budget, [&](const ArchiveMember& member, MemberBytes& bytes) -> Status {
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd < 0) std::abort();
            Status copied = bytes.copy_to(fd);
            struct stat st {};
            ::fstat(fd, &st);
            ::close(fd);
            if (copied) fuzz::require(std::uint64_t(st.st_size) == member.size, "a streamed member has its size");
            if (copied && entries && index < entries->size())
                fuzz::require(entries->at(index).data.size() == member.size, "both reads agree");
            ++index;
            return copied;
        });
    fuzz::require(streamed.ok() == entries.ok(), "streamed and whole reads agree");
    return 0;
}
