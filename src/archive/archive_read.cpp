// Which reader serves which kind, streamed or whole, and the GZ fall-back to
// a single file.

#include "archive/archive_read.hpp"

#include <fcntl.h>
#include <algorithm>
#include <cerrno>

#include "archive/archive_texts.hpp"
#include "archive/gzip.hpp"

namespace corvalind {

// The visitor holds a reference, so `entries` must outlive it. A member is added only after its
// last piece has arrived; a failure midway leaves the earlier members in place and the broken one
// out.
MemberVisitor collect_entries_into(std::vector<ArchiveEntry>& entries) {
    return [&entries](const ArchiveMember& member, MemberBytes& bytes) -> Status {
        ArchiveEntry entry{member.path, {}};
        // Grown with what arrives, never to a size the archive claims.
        entry.data.reserve(std::size_t(std::min<std::uint64_t>(member.size, 64 * 1024)));
        for (;;) {
            const auto piece = CV_TRY(bytes.next());
            if (piece.empty()) break;
            entry.data.insert(entry.data.end(), piece.begin(), piece.end());
        }
        entries.push_back(std::move(entry));
        return {};
    };
}

// Pieces written before a failure stay in the file, so the caller has to discard it.
Status copy_pieces_to(const MemberBytes& bytes, int fd) {
    for (;;) {
        const auto piece = CV_TRY(bytes.next());
        if (piece.empty()) return {};
        CV_TRY(write_all_bytes(fd, piece));
    }
}

// The sink gets at most 64 KiB at a time and never an empty span; empty content succeeds without
// calling it. The buffer is reused, so a sink must copy whatever it wants to keep.
Status stream_gunzip_file(const std::filesystem::path& path, std::string_view display_name, std::uint64_t& budget,
                          const ByteSink& sink) {
    // Must outlive the reader, which is given only the bare descriptor.
    auto file = CV_TRY(open_archive_file(path, display_name));
    GunzipReader reader(file.fd(), display_name, budget);
    std::vector<std::uint8_t> buffer(k_member_buffer_size);
    for (;;) {
        const std::size_t got = CV_TRY(reader.read(buffer.data(), buffer.size()));
        if (got == 0) return {};
        CV_TRY(sink(std::span<const std::uint8_t>(buffer.data(), got)));
    }
}

Status walk_archive_members(const std::filesystem::path& path, ArchiveKind kind, std::string_view display_name,
                            std::uint64_t& budget, const MemberVisitor& visit) {
    if (kind == ArchiveKind::Zip) return walk_zip_members(path, display_name, budget, visit);
    if (kind == ArchiveKind::None) return error(archive_texts::not_an_archive(display_name));
    auto file = CV_TRY(open_archive_file(path, display_name));
    // Zip and None have returned by now, so anything other than Tar is gzipped. `file` keeps the
    // descriptor open until the walk ends.
    return walk_tar_members(file.fd(), kind != ArchiveKind::Tar, display_name, budget, visit);
}

// Gzipped kinds are decompressed whole before their tar is parsed, and both steps are handed the
// same budget.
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
            // Ownership of the descriptor moves into the reader.
            auto entries = CV_TRY(read_tar_entries_from_file(std::move(file), display_name, budget));
            contents.entries = std::move(entries);
            return contents;
        }
        case ArchiveKind::TarGz: {
            auto bytes = CV_TRY(gunzip_file_to_memory(path, budget));
            // The bytes can be given away because a failure here is final, unlike in the Gz case
            // below.
            auto entries = CV_TRY(read_tar_entries_from_tgz_bytes(std::move(bytes), display_name, budget));
            contents.entries = std::move(entries);
            contents.from_gzipped_tar = true;
            return contents;
        }
        case ArchiveKind::Gz: {
            auto bytes = CV_TRY(gunzip_file_to_memory(path, budget));
            // Passed as a view, since the bytes may still be needed as the single file. The result
            // is deliberately not unwrapped with CV_TRY: a failed tar read and a tar without files
            // both fall through, whereas a broken gzip stream has already returned above.
            auto entries = read_tar_entries_from_gz_bytes(bytes, display_name, budget);
            if (entries && !entries->empty()) {
                contents.entries = std::move(*entries);
                contents.from_gzipped_tar = true;
                return contents;
            }
            // Not a usable tar: the decompressed bytes are the one file.
            contents.entries.push_back(ArchiveEntry{archive_folder_name(path), std::move(bytes)});
            // Tells callers that the entry's path was derived from the archive's file name,
            // "notes.txt" for "notes.txt.gz", and did not pass through
            // sanitize_archive_entry_path.
            contents.single_file_gz = true;
            return contents;
        }
        case ArchiveKind::None:
            break;
    }
    // Reached only for None, or a value outside the enum.
    return error(archive_texts::not_an_archive(display_name));
}

}  // namespace corvalind
