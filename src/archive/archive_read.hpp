#pragma once
// Reading the members of ZIP, TAR, TAR.GZ and GZ archives into memory under a
// byte budget, for callers that need them whole. Readers never write a file.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_members.hpp"
#include "archive/archive_names.hpp"
#include "base/result.hpp"

namespace corvalind {

// What one archive may decompress into memory, all reads together.
inline constexpr std::uint64_t k_archive_read_budget = 1ull << 30;
// Every kept entry also costs this much of the budget (names, records, a file
// on disk later), and no archive holds more members than the cap: a small
// archive of empty members must not cost minutes.
inline constexpr std::uint64_t k_archive_entry_cost = 1024;
inline constexpr std::uint64_t k_archive_member_cap = 100'000;

// One regular file of an archive. `path` is cleaned and "/"-joined, except
// the single entry of a GZ that holds no tar.
struct ArchiveEntry {
    std::string path;
    std::vector<std::uint8_t> data;
};

struct ArchiveContents {
    std::vector<ArchiveEntry> entries;  // archive order; paths may repeat
    bool from_gzipped_tar = false;  // TAR.GZ, or a GZ with a tar inside
    bool single_file_gz = false;  // a GZ without a tar: one entry
};

// An open read-only descriptor, closed when the owner goes.
class ArchiveFile {
public:
    explicit ArchiveFile(int fd) : m_fd(fd) {}
    ArchiveFile(ArchiveFile&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    ArchiveFile& operator=(ArchiveFile&&) = delete;
    ~ArchiveFile();
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// Opens for reading; the failure is the "Couldn't read {name}: {why}" text.
Result<ArchiveFile> open_archive_file(const std::filesystem::path& path, std::string_view display_name);

Result<std::vector<ArchiveEntry>> read_zip_entries(const std::filesystem::path& path, std::uint64_t& budget);

// Every member of a gzip file, joined; CRC and length of each checked.
Result<std::vector<std::uint8_t>> gunzip_file_to_memory(const std::filesystem::path& path, std::uint64_t& budget);

Result<std::vector<ArchiveEntry>> read_tar_entries_from_file(ArchiveFile file, std::string_view display_name,
                                                             std::uint64_t& budget);
Result<std::vector<ArchiveEntry>> read_tar_entries_from_tgz_bytes(std::vector<std::uint8_t> tar_bytes,
                                                                  std::string_view display_name, std::uint64_t& budget);
Result<std::vector<ArchiveEntry>> read_tar_entries_from_gz_bytes(std::span<const std::uint8_t> tar_bytes,
                                                                 std::string_view display_name, std::uint64_t& budget);

// A visitor that keeps every member whole, in order.
MemberVisitor collect_entries_into(std::vector<ArchiveEntry>& entries);

// `kind` must not be None.
Result<ArchiveContents> read_archive_entries(const std::filesystem::path& path, ArchiveKind kind,
                                             std::string_view display_name, std::uint64_t& budget);

}  // namespace corvalind
