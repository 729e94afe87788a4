// Which reader serves which kind, and the GZ fall-back to a single file.

#include "archive/archive_read.hpp"

#include <cerrno>
#include <fcntl.h>

#include "archive/archive_texts.hpp"

namespace corvalind {

Result<ArchiveFile> open_archive_file(const std::filesystem::path& path, std::string_view display_name) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return error(archive_texts::open_failed(display_name, os_error_text(errno)));
    return ArchiveFile(fd);
}

Result<ArchiveContents> read_archive_entries(const std::filesystem::path& path, ArchiveKind kind,
                                             std::string_view display_name, std::uint64_t& budget) {
    ArchiveContents contents;
    switch (kind) {
        case ArchiveKind::Zip: {
            auto entries = CV_TRY(read_zip_entries(path, budget));
            contents.entries = std::move(entries);
            return contents;
        }
        case ArchiveKind::Tar: {
            auto file = CV_TRY(open_archive_file(path, display_name));
            auto entries = CV_TRY(read_tar_entries_from_file(std::move(file), display_name, budget));
            contents.entries = std::move(entries);
            return contents;
        }
        case ArchiveKind::TarGz: {
            auto bytes = CV_TRY(gunzip_file_to_memory(path, budget));
            auto entries = CV_TRY(read_tar_entries_from_tgz_bytes(std::move(bytes), display_name, budget));
            contents.entries = std::move(entries);
            contents.from_gzipped_tar = true;
            return contents;
        }
        case ArchiveKind::Gz: {
            auto bytes = CV_TRY(gunzip_file_to_memory(path, budget));
            auto entries = read_tar_entries_from_gz_bytes(bytes, display_name, budget);
            if (entries && !entries->empty()) {
                contents.entries = std::move(*entries);
                contents.from_gzipped_tar = true;
                return contents;
            }
            // Not a usable tar: the decompressed bytes are the one file.
            contents.entries.push_back(ArchiveEntry{archive_folder_name(path), std::move(bytes)});
            contents.single_file_gz = true;
            return contents;
        }
        case ArchiveKind::None: break;
    }
    return error(archive_texts::not_an_archive(display_name));
}

}  // namespace corvalind
