#pragma once
// Walking the regular files of an archive one at a time, each member's bytes
// streamed through one reused buffer: nothing of the archive is held whole,
// whatever its size. The byte budget and the member cap still bound what one
// archive may unpack, counted as the in-memory readers count it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "archive/archive_names.hpp"
#include "archive/file_sink.hpp"
#include "base/result.hpp"

namespace corvalind {

// The size of the one buffer a walk reads members through: small enough to
// stay in the processor's cache between being filled and being written,
// which larger pieces do not (a write of 1 MiB pieces costs several times
// as much of the system's time).
inline constexpr std::size_t k_member_buffer_size = 64 * 1024;

struct ArchiveMember {
    std::string path;  // cleaned, "/"-joined
    std::uint64_t size;  // as recorded; the content is checked to match it
};

// The content of the member being visited, in order. A span from `next` is
// valid until the next call; `next` answers an empty span once every byte
// has come. `copy_to` appends every byte not yet pulled to a file, straight
// from the archive file where it holds them as they are (a TAR, a stored
// ZIP member). Failures are the archive's damaged or too-large texts, or the
// system's text for a write.
struct MemberBytes {
    std::function<Result<std::span<const std::uint8_t>>()> next;
    std::function<Status(int fd)> copy_to;
};

// Called for every member in archive order; bytes it leaves unread are read
// and checked after it returns. Its failure ends the walk.
using MemberVisitor = std::function<Status(const ArchiveMember&, MemberBytes&)>;

// `kind` must not be None; a GZ is walked as the tar it holds (see
// gz_holds_tar_files).
Status walk_archive_members(const std::filesystem::path& path, ArchiveKind kind, std::string_view display_name,
                            std::uint64_t& budget, const MemberVisitor& visit);

// Whether a GZ's content is a tar with at least one file within the budget,
// known only at its end: one walk that visits nothing and reads the whole
// stream, on a copy of the budget. A fault of the tar answers false (the GZ
// is then one file); a fault of the gzip stream itself, or a stream past the
// budget, fails, so that the one file is never written to be refused.
Result<bool> gz_holds_tar_files(const std::filesystem::path& path, std::string_view display_name, std::uint64_t budget);

// The whole decompressed content of a gzip file, piece by piece.
Status stream_gunzip_file(const std::filesystem::path& path, std::string_view display_name, std::uint64_t& budget,
                          const ByteSink& sink);

// The readers behind walk_archive_members. The TAR walk reads a file or,
// with `gzipped`, the decompressed stream of one, checked to its end;
// `visited` counts the members handed to the visitor.
Status walk_zip_members(const std::filesystem::path& path, std::string_view display_name, std::uint64_t& budget,
                        const MemberVisitor& visit);
Status walk_tar_members(int fd, bool gzipped, std::string_view display_name, std::uint64_t& budget,
                        const MemberVisitor& visit, std::uint64_t* visited = nullptr);
Status walk_tar_members_in_memory(std::span<const std::uint8_t> bytes, std::string_view display_name,
                                  std::uint64_t& budget, const MemberVisitor& visit);

// Every byte `next` still gives, appended to the file.
Status copy_pieces_to(const MemberBytes& bytes, int fd);

}  // namespace corvalind
